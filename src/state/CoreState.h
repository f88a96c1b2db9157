#pragma once

#include "state/TestRecord.h"

#include "platform/FileHold.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

// Test slots: 0 a data file opened for viewing, 1..12 the installed tests, 13 the scratch record of
// the graph's sub-file writer (which has no per-test state).
inline constexpr int kTestSlots = 14;
inline constexpr int kStateSlots = 13;
inline constexpr int kMaxInputs = 15;

// Codes of the message hook below, as the classic message box numbers them.
enum MsgCode : int {
    MsgOkOnly = 0,
    MsgOkCancel = 1,
    MsgYesNo = 4,
    MsgRetryCancel = 5,
    MsgCritical = 16,
    MsgQuestion = 32,
    MsgExclamation = 48,
    MsgInformation = 64,
    // Added to the buttons: the second button (Cancel, No) is the default, so that a hasty Enter
    // does not confirm.
    MsgDefaultButton2 = 256,
    // Answers.
    MsgAnswerOk = 1,
    MsgAnswerCancel = 2,
    MsgAnswerRetry = 4,
    MsgAnswerYes = 6,
    MsgAnswerNo = 7,
};

// Where a test's recording stands (CoreState::RecState). The order counts: from RecRecording on
// the test records, from RecDue on its unit is read now.
enum RecStateCode : int16_t {
    RecIdle = 0,
    RecRecording = 1, // between two samples
    RecDue = 2,       // a sample is to be read from the unit
    RecFinalRead = 3, // the last read before the program ends
};

// State of the application core that is not a setting: the program folder, the test table, the
// per-test state beside it and the open data files.
struct CoreState {
    // The program's folder with one trailing "/".
    QString AppPath;

    // While above 0, messages are notices: nothing may wait for a person (NoWaitScope).
    int NoWaitDepth = 0;

    // Something could not be saved at the end (the settings file or a test's header); the program
    // ends with a status that says so.
    bool NotSaved = false;

    // The test slot that the worksheet and the graph show (0..12).
    int16_t CurTest = 0;

    std::array<TestRecord, kTestSlots> TestTable{};

    // Per-test state, indexed by test slot 0..12; per input 1..15 (element 0 unused).
    std::array<int32_t, kStateSlots> DataFileNo{};   // open data file, 0 = none
    std::array<QString, kStateSlots> DataFileName;   // without directory, "" = no valid file
    std::array<QString, kStateSlots> DataFileDir;    // DEFPATH for 1..12, OPENPATH for 0
    std::array<int32_t, kStateSlots> SampleTime{};   // seconds, never 0
    std::array<int32_t, kStateSlots> MaxSamples{};   // full when SampleCount exceeds it
    std::array<int32_t, kStateSlots> SampleCount{};  // rows in the file
    std::array<int16_t, kStateSlots> RecState{};     // RecStateCode
    std::array<bool, kStateSlots> ProgActive{};
    std::array<bool, kStateSlots> HeaderChanged{};
    std::array<std::array<int16_t, kMaxInputs + 1>, kStateSlots> InputRead{};
    std::array<std::array<int16_t, kMaxInputs + 1>, kStateSlots> InputValue{};

    // The open data files by file number. Numbers are never reused while the program runs, so a
    // number left behind by a failed opening can never close another test's file.
    struct OpenFile {
        int slot = 0;
        std::unique_ptr<QFile> file;
    };
    std::map<int32_t, OpenFile> Files;
    int32_t LastFileNo = 0;

    // The data file that each test records into, held so that no other running copy of the program
    // writes it (slots 1..12). The hold outlives the closing and reopening of the slot's file
    // number and goes only when the test lets go of the file.
    std::array<FileHold, kStateSlots> DataFileHold;
    // Why the slot's file could not be reached again, for the report of the acquisition.
    std::array<QString, kStateSlots> DataFileError;
    // The slot's header as this program last read it from its file or wrote it there: a test's
    // file whose first 1000 bytes are no longer these has been emptied or written over in place.
    std::array<QByteArray, kStateSlots> HeaderOnDisk;
    // A test kept its file although its header could not be written (the folder away, say): the
    // header goes to the file before the next row, as soon as a file of the test is there again.
    std::array<bool, kStateSlots> HeaderOwed{};
    // The data files already reported as held by another copy: each is reported once.
    std::set<QString> HeldReported;

    // A data file that its test has left (installed anew) while the header owed to it could not be
    // written, its folder away: the header goes in once the file is back, and a file that holds no
    // sample goes instead. What is still owed at the end is reported, and the exit status says so.
    struct LeftFile {
        QString name;        // without directory, for the reports
        QString path;
        FileHold hold;       // the file as the test held it, while it is held
        TestRecord header;   // the header owed to it
        QByteArray onDisk;   // its header as the program last read or wrote it
        int32_t rows = 0;    // the rows it holds
        bool remove = false; // it holds no sample
    };
    std::vector<LeftFile> LeftFiles;
};
