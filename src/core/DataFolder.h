#pragma once

#include <QString>

#include <vector>

struct Context;

// A test's data file stays in the folder it was restored or made in: the settings keep only the
// names of the tests' files, and the next start looks for each of them in the data path. A test
// that records must therefore have its file in the data path, or the next start would not find it
// while its unit went on storing samples that nobody collects.

// Whether two folder paths name one folder (links and other spellings seen through where both
// exist); an empty path stands for the default data folder.
bool SameFolder(const Context& ctx, const QString& a, const QString& b);

// The folder that test slot t's file is in.
QString TestFolder(const Context& ctx, int t);

struct RecordingFile {
    int test = 0;
    QString name;
};

// The tests (1..12) that record and whose files are not in `folder`: a restored test whose record
// says it records, and, before the tests are restored at the start, a test that the settings name
// whose file in the data path says so in its header.
std::vector<RecordingFile> TestsRecordingOutside(const Context& ctx, const QString& folder);

// Whether the data path may become `chosen`: not while a test records into a file elsewhere, since
// the next start would not find it. A refusal is shown (title "check") naming those tests.
bool DataPathMayChange(Context& ctx, const QString& chosen);

// The refusal of a new data path `chosen` while the tests `recording` record in `current`.
QString DataPathKeptText(const QString& chosen, const QString& current, const std::vector<RecordingFile>& recording);
