/*
 * Runs ffprobe, ffmpeg and pactl as child processes so that tests can judge a media file or the
 * sound server from outside the program's own code. The JSON of one probe feeds the stream and
 * duration lookups, so a file needs probing only once for both. Decoded audio goes on to the tone
 * measurement, which takes its samples to be 48 kHz mono. Calls that read a tool's output block
 * until it ends or 30 seconds pass.
 */
#pragma once

#include "support/DesktopTools.h"

#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>

#include <cmath>
#include <vector>

namespace vistrel::test {

// What ffprobe says about a file: {"streams": [...], "format": {...}}.
inline QJsonObject ffprobe(const QString &path)
{
    QProcess p;
    p.start(QStringLiteral("ffprobe"),
            {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-print_format"),
             QStringLiteral("json"), QStringLiteral("-show_streams"),
             QStringLiteral("-show_format"), path});
    p.waitForFinished(30000);
    // Output that is not JSON gives an empty object, which reads further on as no streams and a
    // duration of 0.
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

inline QList<QJsonObject> streamsOf(const QJsonObject &probe, const QString &type)
{
    QList<QJsonObject> out;
    for (const QJsonValue &v : probe.value(QStringLiteral("streams")).toArray()) {
        if (v.toObject().value(QStringLiteral("codec_type")).toString() == type)
            out.append(v.toObject());
    }
    return out;
}

inline double durationOf(const QJsonObject &probe)
{
    return probe.value(QStringLiteral("format"))
        .toObject()
        .value(QStringLiteral("duration"))
        .toString()
        .toDouble();
}

// The audio stream `index` of a file as mono 48 kHz floats, decoded by ffmpeg.
inline std::vector<float> decodeAudio(const QString &path, int index = 0)
{
    QProcess p;
    // The index counts audio streams only: 0:a:1 is the second audio stream, wherever the video
    // stands.
    p.start(QStringLiteral("ffmpeg"),
            {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path,
             QStringLiteral("-map"), QStringLiteral("0:a:%1").arg(index), QStringLiteral("-ac"),
             QStringLiteral("1"), QStringLiteral("-ar"), QStringLiteral("48000"),
             QStringLiteral("-f"), QStringLiteral("f32le"), QStringLiteral("-")});
    p.waitForFinished(30000);
    const QByteArray bytes = p.readAllStandardOutput();
    // The division rounds down, so bytes short of a whole float at the end are dropped.
    std::vector<float> samples(std::size_t(bytes.size()) / sizeof(float));
    std::memcpy(samples.data(), bytes.constData(), samples.size() * sizeof(float));
    return samples;
}

// Power of one frequency in the samples (Goertzel), normalised by their count.
inline double tonePower(const std::vector<float> &s, double hz)
{
    const double w = 2 * M_PI * hz / 48000;
    const double coeff = 2 * std::cos(w);
    double q1 = 0, q2 = 0;
    for (float x : s) {
        const double q0 = coeff * q1 - q2 + x;
        q2 = q1;
        q1 = q0;
    }
    const double power = q1 * q1 + q2 * q2 - coeff * q1 * q2;
    // Dividing twice by the count makes the result independent of length: a sine of amplitude 0.5
    // at this frequency gives about 0.25 / 4 = 0.0625.
    return s.empty() ? 0 : power / double(s.size()) / double(s.size());
}

// A sine played into a sink of the test session's sound server until the process ends.
inline QProcess *playTone(int hz, const QString &sink, QObject *parent)
{
    auto *p = new QProcess(parent);
    p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p->setStandardOutputFile(QProcess::nullDevice());
    // The tone ends by itself after 30 seconds; stopProcess ends it sooner.
    p->start(QStringLiteral("ffmpeg"),
             {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-re"),
              QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
              QStringLiteral("sine=frequency=%1:sample_rate=48000:duration=30").arg(hz),
              QStringLiteral("-ac"), QStringLiteral("2"), QStringLiteral("-f"),
              QStringLiteral("pulse"), QStringLiteral("-device"), sink, QStringLiteral("tone")});
    p->waitForStarted();
    return p;
}

inline void stopProcess(QProcess *p)
{
    if (!p)
        return;
    // The object is not deleted here: it stays with the parent given to playTone.
    p->kill();
    p->waitForFinished(5000);
}

inline bool pactl(const QStringList &arguments)
{
    return run(QStringLiteral("pactl"), arguments).has_value();
}

} // namespace vistrel::test
