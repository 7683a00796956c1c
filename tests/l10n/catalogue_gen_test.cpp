// The catalogue generator on small catalogues: a sound one passes and is emitted; each
// kind of fault fails the run with a message naming the file, member and language.

#include "tests/l10n/catalogue_paths.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <QtCore/QFile>
#include <QtCore/QMap>
#include <QtCore/QProcess>

namespace orvo {
namespace {

// The sound catalogue, file name to file content; the fault cases copy it and edit one snippet, so
// its exact spelling and spacing matter to them. zh_SG.json leaves out "greeting" and "statusAlt"
// because the schema lets zh_SG inherit from zh. That is why "statusAlt" excepts zh_SG from
// "sameAs": its inherited 狀態 differs from the 状态 that zh_SG gives for "statusLabel", while in de,
// en and zh the two texts are equal.
const QMap<QString, QString> kSound = {
    {"schema.json", R"({
  "languages": ["de", "en", "zh", "zh_SG"], "reference": "en", "inherits": {"zh_SG": "zh"},
  "members": [
    {"name": "greeting", "kind": "text", "notes": {"same": [["zh", "zh_SG"]]}},
    {"name": "itemsLeft", "kind": "method",
     "parameters": [{"name": "count", "type": "int64"}, {"name": "owner", "type": "text"}]},
    {"name": "serversAvailable", "kind": "plural", "parameters": [{"name": "count", "type": "int64"}]},
    {"name": "statusLabel", "kind": "text", "notes": {"english": ["de"]}},
    {"name": "statusAlt", "kind": "text",
     "notes": {"english": ["de"], "sameAs": {"member": "statusLabel", "except": ["zh_SG"]}}}
  ]
})"},
    {"en.json", R"({"greeting": "Hello", "itemsLeft": "{count} items left for {owner}",
  "serversAvailable": {"zero": "No servers", "one": "1 server", "other": "{count} servers"},
  "statusLabel": "Status", "statusAlt": "Status"})"},
    {"de.json", R"({"greeting": "Hallo", "itemsLeft": "{owner}: noch {count} Stück",
  "serversAvailable": {"=1": "Ein Server", "other": "{count} Server"},
  "statusLabel": "Status", "statusAlt": "Status"})"},
    {"zh.json", R"({"greeting": "你好", "itemsLeft": "{owner}還剩 {count} 件",
  "serversAvailable": {"other": "{count} 台伺服器"}, "statusLabel": "狀態", "statusAlt": "狀態"})"},
    {"zh_SG.json", R"({"itemsLeft": "{owner}还剩 {count} 件", "serversAvailable": {"other": "{count} 台服务器"},
  "statusLabel": "状态"})"},
};

struct GeneratorRun {
    int exitCode = -1;
    QString errors;
};

// Writes the files into a fresh folder and runs the generator on it, with the folder as first
// argument and the output folder, if there is one, as second. The checks inside are EXPECTs, so a
// failure here is recorded and the caller still gets a result to look at.
GeneratorRun generate(const QMap<QString, QString> &files, const QString &out) {
    test::TempDir dir;
    for (auto it = files.begin(); it != files.end(); ++it) {
        // The QFile lives for one iteration; its destructor flushes and closes it, so the content
        // is on disk before the process starts.
        QFile file(dir.filePath(it.key()));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(it.value().toUtf8());
    }
    QProcess process;
    QStringList arguments{dir.path()};
    // An empty string must not be passed on, since it would still count as a second argument.
    if (!out.isEmpty()) arguments << out;
    process.start(QString::fromLocal8Bit(test::catalogueGenerator()), arguments);
    // The limit is in milliseconds. After a timeout or a failed start this check fails, and the
    // exit code returned below means nothing.
    EXPECT_TRUE(process.waitForFinished(60000));
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardError())};
}

TEST(CatalogueGen, ASoundCatalogueIsEmittedWithNumberedPlaceholders) {
    test::TempDir out;
    // Held by the test and not by generate(), so the emitted files can still be read after the
    // run.
    const GeneratorRun run = generate(kSound, out.path());
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    QFile german(out.filePath("catalogue_de.cpp"));
    ASSERT_TRUE(german.open(QIODevice::ReadOnly));
    const QString source = QString::fromUtf8(german.readAll());
    // Numbers follow the order of the parameters in the schema, not their order in the text: count
    // is 0 and owner is 1, so "{owner}: noch {count} Stück" becomes "{1}: noch {0} Stück".
    EXPECT_TRUE(source.contains(QStringLiteral("\"{1}: noch {0} Stück\""))) << source.toStdString();
    // The key "=1" turns into an exact selector that carries the count 1.
    EXPECT_TRUE(source.contains("{PluralSelector::exact, 1LL, \"Ein Server\"}")) << source.toStdString();
    for (const char *name : {"catalogue_members.inc", "app_localizations_languages.h", "catalogue_members.cpp",
                             "catalogue_en.cpp", "catalogue_zh.cpp", "catalogue_zh_SG.cpp"})
        EXPECT_TRUE(QFile::exists(out.filePath(name))) << name;
}

TEST(CatalogueGen, RejectsEachFaultNamingFileMemberAndLanguage) {
    struct Case {
        // The file to edit, which need not be the one the message names: adding "fr" to the
        // languages in schema.json is reported as "fr.json: missing".
        const char *file;
        const char *from;
        const char *to;
        // A part of the message, in UTF-8; it may stop in the middle of a sentence.
        const char *expected;
    };
    // Each case makes a single edit to a catalogue that otherwise passes, so the failure can be
    // put down to that edit.
    const Case cases[] = {
        // Members missing, unknown or given twice.
        {"de.json", R"("greeting": "Hallo", )", "", R"(de.json: missing member "greeting" (de))"},
        {"de.json", R"("greeting")", R"("greetings")", R"(de.json: unknown member "greetings" (de))"},
        {"de.json", R"("greeting": "Hallo",)", R"("greeting": "Hallo", "greeting": "Hi",)",
         R"(de.json: duplicated key "greeting")"},
        {"de.json", R"("greeting": "Hallo")", R"("greeting": "Hallo)", "de.json: not valid JSON"},
        {"schema.json", R"("zh", "zh_SG"],)", R"("zh", "zh_SG", "fr"],)", "fr.json: missing"},
        // Kinds and texts.
        {"de.json", R"({"=1": "Ein Server", "other": "{count} Server"})", R"("{count} Server")",
         R"(member "serversAvailable" (de): plural forms)"},
        {"de.json", R"("Hallo")", R"({"other": "Hallo"})", R"(member "greeting" (de): a text is expected)"},
        {"de.json", R"("Hallo")", R"("")", R"(member "greeting" (de): empty text)"},
        {"schema.json", R"("name": "greeting", "kind": "text")", R"("name": "greeting", "kind": "string")",
         R"(member "greeting": kind "string" is none of text, method, plural)"},
        // Placeholders.
        {"de.json", "noch {count}", "noch {cnt}", R"(member "itemsLeft" (de): unknown placeholder {cnt})"},
        {"de.json", "{owner}: noch", "noch", R"(member "itemsLeft" (de): placeholder {owner} missing)"},
        {"de.json", R"(Stück")", R"(von {count}")", R"(member "itemsLeft" (de): placeholder {count} repeated)"},
        {"de.json", R"("Hallo")", R"("Hallo {owner}")", R"(member "greeting" (de): unknown placeholder {owner})"},
        {"en.json", R"("{count} servers")", R"("many servers")",
         R"(member "serversAvailable" (en) form "other": placeholder {count} missing)"},
        {"en.json", R"("1 server")", R"("{count} server {count}")",
         R"(member "serversAvailable" (en) form "one": placeholder {count} repeated)"},
        // Stray braces.
        {"de.json", R"("Hallo")", R"("Hal{lo")", R"(member "greeting" (de): a brace that opens no placeholder)"},
        {"de.json", R"("Hallo")", R"("Hallo}")", R"(member "greeting" (de): a brace that closes no placeholder)"},
        {"de.json", R"("Hallo")", R"("Hallo { }")", R"(member "greeting" (de): a brace around " ")"},
        // Plural forms.
        {"zh.json", R"({"other": "{count} 台伺服器"})", R"({"few": "{count} 台伺服器"})",
         R"(member "serversAvailable" (zh): plural without an "other" form)"},
        {"de.json", R"("=1")", R"("several")", R"(member "serversAvailable" (de) form "several": not a plural form)"},
        // Untranslated copies and inherited repeats.
        {"de.json", R"("Hallo")", R"("Hello")", R"(de.json: member "greeting" (de): the en text, which the schema's)"},
        {"zh_SG.json", R"({"itemsLeft")", R"({"greeting": "你好", "itemsLeft")",
         R"(zh_SG.json: member "greeting" (zh_SG): the same text as zh; leave it out)"},
        // Broken notes.
        {"schema.json", R"("english": ["de"]}})", R"("english": ["de", "zh"]}})",
         R"(member "statusLabel" (zh): the note says it keeps the en text, but the text differs)"},
        {"schema.json", R"("english": ["de"]}})", R"("english": ["de", "xx"]}})",
         R"(member "statusLabel": note "english": unknown language "xx")"},
        {"schema.json", R"("member": "statusLabel")", R"("member": "statusTitle")",
         R"(member "statusAlt": the "sameAs" note names "statusTitle", which is no other member)"},
        {"schema.json", R"("except": ["zh_SG"])", R"("except": [])",
         R"(member "statusAlt" (zh_SG): differs from statusLabel, which the "sameAs" note does not except)"},
        {"schema.json", R"("except": ["zh_SG"])", R"("except": ["zh_SG", "de"])",
         R"(member "statusAlt" (de): excepted from "sameAs" statusLabel, but the texts are equal)"},
        {"schema.json", R"([["zh", "zh_SG"]])", R"([["de", "zh"]])",
         R"(member "greeting" (zh): the "same" note groups it with de, but the texts differ)"},
        {"schema.json", R"("notes": {"same")", R"("notes": {"alike")", R"(member "greeting": note: unknown note "alike")"},
    };
    for (const Case &c : cases) {
        // A new copy for each case, so edits do not pile up; changing it detaches it from kSound.
        QMap<QString, QString> files = kSound;
        // Catches a snippet that no longer occurs after a change to kSound, and a wrong file name
        // too, for which operator[] yields an empty text. It ends the whole test, so the cases
        // after it do not run.
        ASSERT_TRUE(files[c.file].contains(c.from)) << c.file << ": " << c.from;
        // Replaces the first occurrence only. The length has to be counted in QString units, not
        // bytes: the snippet with "Stück" and its closing quote is 6 units but 7 bytes in UTF-8,
        // and a byte count would swallow the comma after it.
        files[c.file].replace(files[c.file].indexOf(c.from), QString(c.from).size(), c.to);
        // No output folder is given here; the exit code and the messages are what counts.
        const GeneratorRun run = generate(files, {});
        // Exactly 1 is asked for, so another non-zero code does not pass as a reported fault.
        EXPECT_EQ(run.exitCode, 1) << c.expected;
        EXPECT_TRUE(run.errors.contains(QString::fromUtf8(c.expected)))
            << "expected: " << c.expected << "\ngot: " << run.errors.toStdString();
    }
}

}  // namespace
}  // namespace orvo
