#include "record/RecordingSession.h"

#include "core/PerfMonitor.h"
#include "platform/AudioCapture.h"
#include "platform/ClickWatcher.h"
#include "platform/ScreenGrabber.h"
#include "platform/SteadyClock.h"
#include "record/ClickRipples.h"
#include "record/FrameClock.h"
#include "record/Mp4Fragments.h"
#include "record/Mp4Writer.h"
#include "record/RecordFiles.h"
#include "record/VideoFile.h"

#include <QFile>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace vistrel::record {

namespace {

// How long the file's start waits for audio sources still opening when the first frame
// comes. A server that answers does so within milliseconds; the frames of the wait stay in
// the queue (six of them), so a source that never answers costs a short stutter at most.
constexpr std::int64_t sourceWaitUs = 500000;

bool samePixels(const QImage &a, const QImage &b)
{
    if (a.size() != b.size() || a.bytesPerLine() != b.bytesPerLine())
        return false;
    if (a.constBits() == b.constBits())
        return true;
    return std::memcmp(a.constBits(), b.constBits(), std::size_t(a.sizeInBytes())) == 0;
}

} // namespace

std::int64_t RecordingSession::nowUs()
{
    return steadyMicroseconds();
}

RecordingSession::RecordingSession(Options options, ScreenGrabber *grabber)
    : options_(std::move(options)), grabber_(grabber)
{
    if (options_.clicks)
        ripples_ = std::make_unique<ClickRipples>(options_.pixels, options_.scale);
}

RecordingSession::~RecordingSession()
{
    {
        std::lock_guard<std::mutex> locker(lock_);
        stopRequested_ = true;
        if (!stopUs_)
            stopUs_ = nowUs();
    }
    capturing_ = false;
    endSources();
    wake_.notify_all();
    if (writer_.joinable())
        writer_.join();
}

void RecordingSession::start(std::function<void(const Started &)> started,
                             std::function<void(const QString &)> writerFailed)
{
    started_ = std::move(started);
    writerFailed_ = std::move(writerFailed);
    writer_ = std::thread([this] { run(); });
}

void RecordingSession::stop(std::function<void(const Outcome &)> done)
{
    {
        std::lock_guard<std::mutex> locker(lock_);
        if (stopRequested_)
            return;
        done_ = std::move(done);
        stopRequested_ = true;
        stopUs_ = nowUs();
    }
    capturing_ = false;
    wake_.notify_all();
}

void RecordingSession::setIgnoredArea(QRect pixels)
{
    if (ripples_)
        ripples_->setIgnored(pixels);
}

QRect RecordingSession::ignoredArea() const
{
    return ripples_ ? ripples_->ignored() : QRect();
}

void RecordingSession::push(Item item)
{
    {
        std::lock_guard<std::mutex> locker(lock_);
        if (stopRequested_ && item.timeUs >= stopUs_)
            return;
        if (item.video) {
            // The queue's depth: a writer that falls behind loses frames, never memory.
            if (queuedFrames_ >= 6) {
                ++lost_;
                return;
            }
            ++queuedFrames_;
        }
        queue_.push_back(std::move(item));
    }
    wake_.notify_one();
}

void RecordingSession::captureLoop()
{
    FrameClock clock(nowUs(), options_.maxFps);
    // The last picture the writer was given, as grabbed (before any rings were drawn).
    QImage previous;
    bool hadRipples = false;
    int failures = 0;
    while (capturing_) {
        const std::int64_t due = clock.nextDueUs();
        const std::int64_t now = nowUs();
        if (now < due) {
            std::this_thread::sleep_for(std::chrono::microseconds(due - now));
            continue;
        }
        // The frame fills the slot nearest to this moment and carries its time: grabs that
        // came late keep the beat, and the slots they skipped are counted by the clock.
        const std::int64_t slot = clock.take(now);
        QString error;
        QImage image = grabber_->grab(options_.pixels, true, &error);
        if (image.isNull()) {
            ++lost_;
            if (++failures == std::max(1, options_.maxFps) && captureLost_)
                captureLost_(error);
            continue;
        }
        failures = 0;
        const bool ripples = ripples_ && ripples_->active(now);
        Item item;
        item.video = true;
        item.timeUs = clock.slotUs(slot);
        // A picture like the last one is handed on as that same picture, which the writer
        // knows and repeats without converting it again. The stream keeps its steady rate,
        // so key frames and the fragments that make a killed recording playable keep coming
        // while the screen stands still.
        if (!ripples && !hadRipples && !previous.isNull() && samePixels(image, previous)) {
            item.image = previous;
        } else {
            previous = image;
            hadRipples = ripples;
            if (ripples)
                ripples_->paint(image, now);
            item.image = std::move(image);
        }
        push(std::move(item));
    }
    std::int64_t stopUs = 0;
    {
        std::lock_guard<std::mutex> locker(lock_);
        stopUs = stopUs_ ? stopUs_ : nowUs();
    }
    // The slots that began before the stop while no grab ran (the last one may have been
    // in a long grab when the stop came) were due as well.
    clock.stopAt(stopUs);
    lost_ += clock.lost();
    {
        std::lock_guard<std::mutex> locker(lock_);
        captureEnded_ = true;
    }
    wake_.notify_all();
}

void RecordingSession::audioLoop(int index, AudioCapture *source)
{
    AudioCapture::Chunk chunk;
    while (capturing_ && source->read(&chunk)) {
        Item item;
        item.source = index;
        item.samples.assign(chunk.samples, chunk.samples + std::size_t(chunk.frames) *
                                                               std::size_t(source->channels()));
        item.frames = chunk.frames;
        item.timeUs = chunk.timeUs;
        push(std::move(item));
    }
}

void RecordingSession::sourceLoop(int index)
{
    Source &s = *sources_[std::size_t(index)];
    QString error;
    std::unique_ptr<AudioCapture> capture = AudioCapture::open(s.kind, &error, &s.cancel);
    AudioCapture *reading = nullptr;
    bool late = false;
    {
        std::lock_guard<std::mutex> locker(lock_);
        s.resolved = true;
        if (!capture) {
            s.error = error;
        } else if (s.decided || stopRequested_) {
            // The file started without it, or the recording is over: closed unread.
            late = s.decided && !stopRequested_;
        } else {
            s.channels = capture->channels();
            s.capture = std::move(capture);
            reading = s.capture.get();
        }
    }
    wake_.notify_all();
    capture.reset();
    if (late)
        PerfMonitor::log(QStringLiteral("录屏：声音来源开得太晚，没有录进文件"));
    if (!reading)
        return;
    audioLoop(index, reading);
    if (!capturing_ || s.cancel)
        return;
    // The source ended by itself: the sound server went away.
    bool recorded = false;
    {
        std::lock_guard<std::mutex> locker(lock_);
        s.lost = true;
        s.error = reading->failure();
        recorded = s.track >= 0;
    }
    wake_.notify_all();
    if (recorded && audioLost_)
        audioLost_(reading->failure());
}

void RecordingSession::run()
{
    startSources();
    Mp4Writer writer;
    Tracks tracks;
    const Written written = writeLoop(writer, &tracks);

    capturing_ = false;
    endSources();
    if (capture_.joinable())
        capture_.join();
    // Given up or closed, each source's thread ends within a tenth of a second; none of
    // them calls back once `done` has run.
    for (auto &source : sources_)
        source->thread.join();
    clickWatcher_.reset();

    const Outcome outcome = finish(writer, written, tracks);
    std::function<void(const Outcome &)> done;
    {
        std::lock_guard<std::mutex> locker(lock_);
        done = done_;
    }
    if (done)
        done(outcome);
}

void RecordingSession::startSources()
{
    // Each source opens on its own thread, while the picture starts: a server that is slow
    // to answer, or never does, holds up neither.
    if (options_.systemAudio)
        sources_.push_back(std::make_unique<Source>());
    if (options_.microphone) {
        sources_.push_back(std::make_unique<Source>());
        sources_.back()->kind = AudioCapture::Source::microphone;
    }
    for (std::size_t i = 0; i < sources_.size(); ++i)
        sources_[i]->thread = std::thread([this, i] { sourceLoop(int(i)); });
    // The grabber's first pictures land in fresh shared memory, which costs several times
    // a grab to fault in (50 to 400 ms for 1080p on a busy machine); a recording holds a
    // few pictures at once (the queue, the writer's, the last one). Grabbing those once
    // before the clock starts keeps that cost out of the first second, where it lost a
    // frame at every grab.
    {
        std::vector<QImage> warm;
        for (int i = 0; i < 4; ++i)
            warm.push_back(grabber_->grab(options_.pixels, false, nullptr));
    }
    if (ripples_) {
        ClickRipples *ripples = ripples_.get();
        clickWatcher_ = ClickWatcher::start([ripples](const ClickWatcher::Click &click) {
            ripples->add(click.pixel, click.right, click.timeUs);
        });
    }
    capture_ = std::thread([this] { captureLoop(); });
}

RecordingSession::Tracks RecordingSession::decideTracks(std::int64_t firstFrameUs, Started *report)
{
    Tracks tracks;
    std::unique_lock<std::mutex> locker(lock_);
    const auto allResolved = [this] {
        return std::all_of(sources_.begin(), sources_.end(),
                           [](const std::unique_ptr<Source> &s) { return s->resolved; });
    };
    const std::int64_t deadline = firstFrameUs + sourceWaitUs;
    while (!allResolved() && !stopRequested_) {
        const std::int64_t left = deadline - nowUs();
        if (left <= 0)
            break;
        wake_.wait_for(locker, std::chrono::microseconds(left));
    }
    for (auto &source : sources_) {
        Source &s = *source;
        s.decided = true;
        const bool system = s.kind == AudioCapture::Source::systemAudio;
        if (s.capture && !s.lost) {
            s.track = int(tracks.channels.size());
            tracks.channels.append(s.channels);
            (system ? tracks.system : tracks.microphone) = s.track;
            (system ? report->systemAudio : report->microphone) = true;
            continue;
        }
        if (!s.resolved) {
            s.error = QStringLiteral("the sound server did not answer within %1 s")
                          .arg(double(sourceWaitUs) / 1e6);
            s.cancel = true;
        }
        (system ? report->systemAudioError : report->microphoneError) = s.error;
    }
    return tracks;
}

void RecordingSession::endSources()
{
    {
        std::lock_guard<std::mutex> locker(lock_);
        for (auto &source : sources_) {
            source->cancel = true;
            if (source->capture)
                source->capture->close();
        }
    }
    wake_.notify_all();
}

RecordingSession::Written RecordingSession::writeLoop(Mp4Writer &writer, Tracks *tracks)
{
    Written w;
    const auto fail = [&](const QString &error) {
        w.failed = true;
        w.failure = error;
        writeFailure_ = writer.writeFailure();
        if (writerFailed_)
            writerFailed_(error);
    };
    // The key of the picture the writer converted last: the same picture again is encoded
    // from what was converted, only a new one is converted.
    qint64 converted = 0;
    // The file's track of each source; -1 for a source left out.
    std::vector<int> trackOf(sources_.size(), -1);
    for (;;) {
        Item item;
        {
            std::unique_lock<std::mutex> locker(lock_);
            // After the stop, a grab that was under way still brings its frame: the file
            // ends once the capture thread is done.
            wake_.wait(locker,
                       [this] { return !queue_.empty() || (stopRequested_ && captureEnded_); });
            if (queue_.empty()) {
                w.stopUs = stopUs_;
                return w;
            }
            item = std::move(queue_.front());
            queue_.pop_front();
            if (item.video)
                --queuedFrames_;
        }
        if (w.failed)
            continue;
        QString error;
        if (item.video) {
            if (item.image.isNull())
                continue;
            if (!w.open) {
                Started report;
                report.startUs = item.timeUs;
                *tracks = decideTracks(item.timeUs, &report);
                for (std::size_t i = 0; i < sources_.size(); ++i)
                    trackOf[i] = sources_[i]->track;
                if (started_)
                    started_(report);
                Mp4Writer::Options o;
                o.path = options_.path + QStringLiteral(".part");
                o.source = item.image.size();
                o.output = options_.output;
                o.audio = tracks->channels;
                o.preset = options_.preset;
                QFile::remove(o.path);
                if (!writer.open(o, &error)) {
                    QFile::remove(o.path);
                    fail(error);
                    continue;
                }
                w.open = true;
                w.startUs = item.timeUs;
                fileStarted_ = true;
            }
            const qint64 key = item.image.cacheKey();
            const bool added = key == converted
                                   ? writer.repeatVideo(item.timeUs - w.startUs, &error)
                                   : writer.addVideo(item.image, item.timeUs - w.startUs, &error);
            converted = key;
            if (!added)
                fail(error);
        } else if (w.open && trackOf[std::size_t(item.source)] >= 0 &&
                   !writer.addAudio(trackOf[std::size_t(item.source)], item.samples.data(),
                                    item.frames, item.timeUs - w.startUs, &error)) {
            fail(error);
        }
    }
}

RecordingSession::Outcome RecordingSession::finish(Mp4Writer &writer, const Written &written,
                                                   const Tracks &tracks)
{
    Outcome outcome;
    outcome.lostFrames = lost_;
    outcome.frames = writer.videoFrames();
    outcome.mixAudio = written.open && tracks.system >= 0 && tracks.microphone >= 0;
    const QString part = options_.path + QStringLiteral(".part");
    if (!written.open) {
        // The file never started (a writer that could not open removed its own).
        outcome.kind = written.failed ? Outcome::Kind::failed : Outcome::Kind::nothingRecorded;
        outcome.error = written.failure;
        return outcome;
    }
    QString error = written.failure;
    if (written.failed || !writer.finish(written.stopUs - written.startUs, &error)) {
        writer.close();
        return keepWritten(part, error, outcome);
    }
    QString why;
    if (replaceFile(part, options_.path, &why)) {
        outcome.kind = Outcome::Kind::written;
        outcome.seconds = double(written.stopUs - written.startUs) / 1e6;
    } else {
        outcome.kind = Outcome::Kind::leftBehind;
        outcome.error = QStringLiteral("cannot rename %1: %2").arg(part, why);
    }
    return outcome;
}

RecordingSession::Outcome RecordingSession::keepWritten(const QString &part, const QString &failure,
                                                        Outcome outcome)
{
    outcome.stoppedEarly = failure;
    if (wholeFragmentsLength(part) <= 0) {
        // Not a second of it reached the disk.
        QFile::remove(part);
        outcome.kind = Outcome::Kind::failed;
        outcome.error = failure;
        return outcome;
    }
    // The fragment that the failure cut off goes; the ones before it are a recording that
    // ends there. Cutting needs no space, so this works on a full disk too.
    QString why;
    if (!keepWholeFragments(part, &why)) {
        outcome.kind = Outcome::Kind::leftBehind;
        outcome.error = why;
        return outcome;
    }
    // With its index in front where the disk still takes a copy; as fragments otherwise.
    const QString plain = part + QStringLiteral(".plain");
    if (!remuxVideo(part, plain, &why) || !replaceFile(plain, part, &why))
        QFile::remove(plain);
    if (!replaceFile(part, options_.path, &why)) {
        outcome.kind = Outcome::Kind::leftBehind;
        outcome.error = QStringLiteral("cannot rename %1: %2").arg(part, why);
        return outcome;
    }
    outcome.kind = Outcome::Kind::written;
    if (const std::optional<VideoFacts> facts = probeVideo(options_.path))
        outcome.seconds = facts->seconds;
    return outcome;
}

} // namespace vistrel::record
