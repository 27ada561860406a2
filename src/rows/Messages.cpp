// Chinese sentences for failed actions.
#include "rows/Messages.h"

#include "audio/AudioTypes.h"

namespace sonavel {

namespace {

// Why, in the singer's words; empty where the technical reason alone has to say it.
QString ReasonOf(ErrorKind kind) {
    switch (kind) {
        case ErrorKind::NotFound:
            return QStringLiteral("文件不存在");
        case ErrorKind::NotAudio:
            return QStringLiteral("文件已损坏或不是音频文件");
        case ErrorKind::Unsupported:
            return QStringLiteral("不支持这种音频格式");
        case ErrorKind::NotRegularFile:
            return QStringLiteral("这不是一个普通文件");
        case ErrorKind::AccessDenied:
            return QStringLiteral("没有读写权限");
        case ErrorKind::ReadOnly:
            return QStringLiteral("文件或磁盘是只读的");
        case ErrorKind::DiskFull:
            return QStringLiteral("磁盘已满");
        case ErrorKind::FileTooLarge:
            return QStringLiteral("文件太大");
        case ErrorKind::TooLong:
            return QStringLiteral("音频太长");
        case ErrorKind::OutOfMemory:
            return QStringLiteral("内存不足");
        case ErrorKind::NothingToSave:
            return QStringLiteral("没有可以保存的声音");
        case ErrorKind::SameFile:
            return QStringLiteral("不能写到正在读取的文件上");
        case ErrorKind::NoDevice:
            return QStringLiteral("没有找到声卡或录音设备");
        case ErrorKind::ProgramIncomplete:
            return QStringLiteral("程序不完整，请重新安装 Sonavel");
        case ErrorKind::Other:
            break;
    }
    // Reached for Other, and for a value that matches no case; Explained tests for the empty
    // string and then adds no colon.
    return {};
}

}  // namespace

QString Explained(const QString& what, const std::exception& failure) {
    QString sentence = what;
    QString technical = QString::fromUtf8(failure.what());
    // The pointer form of the cast yields null for another type, where a reference cast would
    // throw in the middle of reporting a failure.
    if (const auto* audio = dynamic_cast<const AudioError*>(&failure)) {
        // With NotFound, 无法打开“song.mp3” grows to 无法打开“song.mp3”：文件不存在; the full stop is added only
        // at the return.
        const QString reason = ReasonOf(audio->Kind());
        if (!reason.isEmpty()) sentence += QStringLiteral("：") + reason;
        // The error's own reason takes the place of what(), which stays as the fallback when that
        // reason is empty.
        if (!audio->Reason().empty()) technical = QString::fromUtf8(audio->Reason());
    } else if (dynamic_cast<const std::bad_alloc*>(&failure) != nullptr) {
        sentence += QStringLiteral("：内存不足");
    }
    // Without technical text the second line is dropped, so no empty brackets are shown.
    if (technical.isEmpty()) return sentence + QStringLiteral("。");
    // Both values go in by one arg call: chained calls would also replace a %2 that came in with a
    // file name.
    return QStringLiteral("%1。\n（%2）").arg(sentence, technical);
}

}  // namespace sonavel
