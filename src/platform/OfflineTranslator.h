#pragma once

#include "platform/TranslationService.h"

#include <QString>

#include <chrono>
#include <memory>

namespace vistrel {

// The translation engines installed on this computer: Apertium for English↔Spanish and
// French↔Spanish (the `apertium` command with its language pairs, run with an argument
// list and a time limit), OpenCC for Simplified↔Traditional Chinese. Every other pair is
// unavailable. Nothing is sent over the network.
class OfflineTranslator : public TranslationService {
public:
    struct Options {
        // The Apertium command; empty: looked up in PATH.
        QString apertium;
        // Longest time one Apertium run may take.
        std::chrono::milliseconds timeLimit{20'000};
        // The folder of OpenCC's configuration files; empty: the library's own.
        QString openccData;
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
    // The OpenCC configuration for a pair ("s2t.json"), or empty.
    static QString openccConfig(const QString &source, const QString &target);

private:
    struct Engines;
    Options options_;
    std::unique_ptr<Engines> engines_;
};

} // namespace vistrel
