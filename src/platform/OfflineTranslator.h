#pragma once

#include "platform/TranslationService.h"

#include <QString>

#include <chrono>
#include <memory>

namespace vistrel {

// The translation engines installed on this computer: Apertium for English↔Spanish and
// French↔Spanish (the `apertium` command with its language pairs, run with an argument
// list and a time limit), OpenCC for Simplified↔Traditional Chinese (Traditional as written
// in Taiwan, its words included, or in Hong Kong for a user whose locale is zh_HK). Every
// other pair is unavailable. Nothing is sent over the network.
class OfflineTranslator : public TranslationService {
public:
    struct Options {
        // The Apertium command; empty: looked up in PATH.
        QString apertium;
        // Longest time the Apertium runs of one batch may take together.
        std::chrono::milliseconds timeLimit{20'000};
        // The folder of OpenCC's configuration files; empty: the library's own.
        QString openccData;
        // Traditional Chinese in Hong Kong's forms instead of Taiwan's.
        bool hongKong = inHongKong();
        // Most bytes read from Apertium for one batch: an engine gone wrong can print without
        // end; what it says beyond this is dropped and the batch is marked cut.
        qsizetype outputLimit = 1 << 20;
    };

    OfflineTranslator();
    explicit OfflineTranslator(Options options);
    ~OfflineTranslator() override;

    bool canTranslate(const QString &source, const QString &target) const override;
    TranslationError prepare(const QString &source, const QString &target) override;
    TranslationBatch translate(const QList<TranslationRequest> &requests, const QString &source,
                               const QString &target) override;

    // The Apertium mode for a pair ("eng-spa"), or empty.
    static QString apertiumMode(const QString &source, const QString &target);
    // The OpenCC configuration for a pair ("s2tw.json"), or empty.
    static QString openccConfig(const QString &source, const QString &target,
                                bool hongKong = false);
    // Whether the user's locale is Hong Kong's (zh_HK).
    static bool inHongKong();

private:
    struct Engines;
    Options options_;
    std::unique_ptr<Engines> engines_;
};

} // namespace vistrel
