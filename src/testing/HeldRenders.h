// Clip renders a test can hold back or make fail: the real render runs, but while held the studio sees it make
// nothing yet and never finish, however fast this machine renders.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "dsp/ClipStream.h"

namespace sonavel::guitest {

class HeldRenders : public dsp::ClipRenderSource {
public:
    HeldRenders();
    ~HeldRenders() override;

    // From now on (until released) every render, running or started later, shows no frame ready and does not
    // finish; a release shows what it made, and its end, at the studio's next look. Any thread.
    void Hold(bool held);
    bool Held() const;
    // The renders running now fail for why at the studio's next look, as one that fails on its own (a real
    // render hardly ever fails); their work stops. Any thread.
    void FailRunning(const std::string& why);

    std::unique_ptr<dsp::ClipStream> Start(std::shared_ptr<const PcmBuffer> song, uint64_t songId, int64_t clipStart,
                                           int64_t clipEnd, dsp::ClipSettings settings,
                                           std::shared_ptr<const dsp::RenderedClip> reduced) const override;

    struct Control;

private:
    std::shared_ptr<Control> control_;
};

}  // namespace sonavel::guitest
