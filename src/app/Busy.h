// Long audio work (decoding a song, building or saving a mix) runs off the GUI thread
// while the window keeps repainting and shows a busy cursor.
#pragma once

#include <functional>

namespace sonavel {

// Runs work on a worker thread and waits for it with a local event loop that repaints
// but takes no user input. An exception thrown by work is rethrown here, on the GUI thread.
// Without a running application (no QCoreApplication) work simply runs inline.
void RunBusy(const std::function<void()>& work);

}  // namespace sonavel
