// What every row is built with: the surface it places its elements on, the skin, the shared model, the
// transport rule, where errors go, the worker for long work, the sound device and its working files.
#pragma once

#include <QString>

class QWidget;

namespace sonavel {

class AudioHub;
class BusyWork;
class DialogSeam;
class ErrorReport;
class StudioModel;
class TransportRule;
namespace skin {
class SkinLibrary;
}
namespace dsp {
class ClipRenderSource;
}

// The files the rows work in (the studio's workspace).
struct WorkingFiles {
    QString tempFolder;  // where the editors keep their own temporary files
    QString takeFile;    // the take, streamed here while it records
    QString songFile;    // the music editor's working file
    QString mixFile;     // the mix editor's working file
};

struct RowContext {
    QWidget* surface = nullptr;  // the window: element coordinates are the window's
    const skin::SkinLibrary& skin;
    StudioModel& model;
    TransportRule& transport;
    ErrorReport& errors;
    BusyWork& busy;
    DialogSeam& dialogs;
    AudioHub& hub;                         // the sound device the rows' editors play through
    const dsp::ClipRenderSource& renders;  // where the clip's renders come from
    WorkingFiles files;
};

}  // namespace sonavel
