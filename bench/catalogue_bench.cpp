// A language switch as the views see it: the language's strings object is created and
// every member of the catalogue is rendered once. Target: under 2 ms per language.

#include "app/l10n/app_localizations.h"
#include "app/l10n/catalogue_members.h"

#include <benchmark/benchmark.h>

namespace {

// Arguments for every member: counts that reach a plural form, texts of typical length.
QVariantList argumentsFor(const orvo::CatalogueMember &member) {
    QVariantList out;
    for (const orvo::CatalogueParameter &parameter : member.parameters) {
        if (parameter.type == orvo::CatalogueParameter::int64) out << qint64(23);
        else out << QStringLiteral("support@orvo.example");
    }
    return out;
}

void BM_LoadAndRenderEveryMember(benchmark::State &state) {
    const orvo::Locale locale = orvo::AppLocalizations::supportedLocales().at(static_cast<int>(state.range(0)));
    state.SetLabel(locale.toString().toStdString());
    std::vector<QVariantList> arguments;
    for (const orvo::CatalogueMember &member : orvo::catalogueMembers()) arguments.push_back(argumentsFor(member));
    for (auto _ : state) {
        const auto strings = orvo::AppLocalizations::forLocale(locale);
        std::size_t i = 0;
        for (const orvo::CatalogueMember &member : orvo::catalogueMembers())
            benchmark::DoNotOptimize(member.call(*strings, arguments[i++]));
    }
}
BENCHMARK(BM_LoadAndRenderEveryMember)->DenseRange(0, 26)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
