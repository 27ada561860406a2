// The mark of a take being recorded, and what is done with a take a studio that ended mid-take left behind.
#include "rows/TakeRecovery.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <array>
#include <stdexcept>

#include "codec/WavHeader.h"
#include "workspace/SafeFile.h"

namespace sonavel {

namespace {

// Going through uint8_t keeps a byte above 127 from being sign-extended, and the shifts give the
// same value on any host byte order: 44 AC 00 00 (hex) reads as 44100. The caller guarantees four
// readable bytes.
uint32_t Little32(const char* at) {
    const auto* b = reinterpret_cast<const uint8_t*>(at);
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

uint16_t Little16(const char* at) {
    const auto* b = reinterpret_cast<const uint8_t*>(at);
    return uint16_t(b[0] | b[1] << 8);
}

}  // namespace

TakeRecovery::TakeRecovery(const QString& takeFile)
    : takeFile_(takeFile), mark_(takeFile + QStringLiteral(".recording")) {}

// The keys written here are the ones Recover reads back. The time is stored in UTC, so a change of
// time zone between two starts does not shift its comparison with the take file's time.
void TakeRecovery::Started(const QString& song, const TakeInfo& take) {
    const QJsonObject o{{"song", song},
                        {"made", take.made.toUTC().toString(Qt::ISODateWithMs)},
                        {"clipStartMs", take.clipStartMs},
                        {"clipLengthMs", take.clipLengthMs},
                        {"key", take.keySemitones},
                        {"reduceVocals", take.reduceVocals}};
    // A mark that cannot be written costs only the recovery after a crash; the take itself goes on.
    WriteFileSafely(mark_, QJsonDocument(o).toJson(QJsonDocument::Compact), QFileInfo(takeFile_).absolutePath());
}

// Removing a mark that does not exist merely returns false, so this may be called when no take was
// marked.
void TakeRecovery::Ended() { QFile::remove(mark_); }

int64_t TakeRecovery::RepairHeader(const QString& wav, bool* repaired, int* sampleRate) {
    *repaired = false;
    QFile file(wav);
    // The isFile test comes first because opening with ReadWrite would create a missing file.
    if (!QFileInfo(wav).isFile() || !file.open(QIODevice::ReadWrite)) return -1;
    const QByteArray header = file.read(kWavHeaderBytes);
    // The fields are read at fixed offsets, so a WAV with another chunk before "data", or samples
    // other than 16-bit PCM, is refused and left untouched.
    if (header.size() < kWavHeaderBytes || !header.startsWith("RIFF") || header.mid(8, 8) != "WAVEfmt " ||
        header.mid(36, 4) != "data" || Little16(header.data() + 20) != 1 || Little16(header.data() + 34) != 16) {
        return -1;
    }
    const int channels = Little16(header.data() + 22);
    const int rate = int(Little32(header.data() + 24));
    // These bounds also keep the divisors below, and the rate Recover divides by, from being zero.
    if (channels < 1 || channels > 2 || rate < 8000 || rate > 192000) return -1;
    const uint64_t blockAlign = uint64_t(channels) * 2;
    // What the file holds, in whole frames: a kill mid-write may leave half a frame, or samples the header
    // was not yet rewritten to count.
    const uint64_t held = std::min<uint64_t>(uint64_t(file.size()) - kWavHeaderBytes, kWavMaxDataBytes);
    // With stereo frames of 4 bytes, 1002 held bytes count as 1000, which is 250 frames.
    const uint64_t dataBytes = held - held % blockAlign;
    if (Little32(header.data() + 40) != dataBytes || Little32(header.data() + 4) != 36 + dataBytes) {
        const auto fixed = MakeWavHeader(rate, channels, uint32_t(dataBytes));
        // Reading moved the file position, hence the seek. The resize then cuts the partial frame,
        // or what exceeds the format's limit, so that file and header agree.
        if (!file.seek(0) ||
            file.write(reinterpret_cast<const char*>(fixed.data()), kWavHeaderBytes) != kWavHeaderBytes ||
            !file.resize(qint64(kWavHeaderBytes + dataBytes))) {
            throw std::runtime_error(
                QStringLiteral("无法修复中断的录音“%1”：%2").arg(wav, file.errorString()).toStdString());
        }
        *repaired = true;
    }
    *sampleRate = rate;
    return int64_t(dataBytes / blockAlign);
}

// Every return after the mark was found removes it, but an exception from the repair or from the
// store leaves it, so a later call can try again.
QString TakeRecovery::Recover(TakeStore& store) {
    constexpr qint64 kLargestMark = 64 * 1024;
    const SmallFileRead read = ReadSmallFile(mark_, kLargestMark);
    if (read.status == SmallFileRead::Status::kMissing) return {};
    const QJsonObject o = QJsonDocument::fromJson(read.bytes).object();
    const QDateTime made = QDateTime::fromString(o.value("made").toString(), Qt::ISODateWithMs);
    // A take file older than the mark is the last finished take: the marked one never wrote a sample.
    const QFileInfo take(takeFile_);
    // Damaged JSON gives an empty object and thus an invalid time, which ends here. The second of
    // slack allows for coarse file times: a mark of 10.5 s accepts a file stamped 10.0 s.
    if (read.status != SmallFileRead::Status::kRead || !made.isValid() || !take.isFile() ||
        take.lastModified() < made.addSecs(-1)) {
        Ended();
        return {};
    }
    bool repaired = false;
    int rate = 0;
    const int64_t frames = RepairHeader(takeFile_, &repaired, &rate);
    if (frames <= 0) {
        Ended();
        return {};
    }
    TakeInfo info;
    info.made = made.toLocalTime();
    // Multiplying in 64 bits before dividing keeps the milliseconds: 66150 frames at 44100 give
    // 1500.
    info.lengthMs = static_cast<int32_t>(std::min<int64_t>(frames * 1000 / rate, INT32_MAX));
    // A missing or non-numeric value reads as 0, and a negative one is raised to 0.
    info.clipStartMs = std::max(o.value("clipStartMs").toInt(), 0);
    info.clipLengthMs = std::max(o.value("clipLengthMs").toInt(), 0);
    info.keySemitones = o.value("key").toInt();
    info.reduceVocals = o.value("reduceVocals").toBool();
    info.recovered = true;
    const QString song = o.value("song").toString();
    const TakeInfo kept = store.Add(song, takeFile_, info);
    Ended();
    return QStringLiteral(
               "上次录音时 Sonavel 意外退出：已找回录到的 %1 秒%2，作为第 %3 遍放进录音列表（右键人声一行可选用）")
        .arg(double(info.lengthMs) / 1000.0, 0, 'f', 1)
        .arg(repaired ? QStringLiteral("（已修复文件头）") : QString())
        .arg(kept.number);
}

}  // namespace sonavel
