#pragma once

#include "LinkFixture.h"
#include "core/DataFile.h"
#include "core/RecordingFile.h"
#include "core/Helpers.h"
#include "supervision/ui/Tovmar.h"

#include <QDir>
#include <QLabel>
#include <QTemporaryDir>

#include <deque>
#include <string>
#include <vector>

// The main window on emulated units, offscreen, with its program folder and data folder in a
// temporary folder. Message boxes are answered from `answers` (OK when it is empty) and recorded;
// the end of the program and the main timer are recorded instead of happening.
class MainWindowFixture : public LinkFixture {
protected:
    void SetUp() override
    {
        LinkFixture::SetUp();
        ASSERT_TRUE(tmp.isValid());
        UseProgramFolder(*ctx, tmp.path());
        ctx->settings.HelpLang = QStringLiteral("English");
        ctx->ui.hooks.Message = [this](const MessageRequest& r) {
            if (!r.waits) {
                notices.push_back(r);
                return MsgAnswer::Ok;
            }
            messages.push_back(r);
            if (answers.empty())
                return MsgAnswer::Ok;
            const MsgAnswer a = answers.front();
            answers.pop_front();
            return a;
        };
        ctx->ui.hooks.OpenDocument = [this](const QString& path) {
            opened.push_back(path);
            return true;
        };
        ctx->views.program = &program;
    }

    // The end of the program and the main timer, recorded instead of happening.
    struct RecordedProgram final : ProgramRole {
        explicit RecordedProgram(MainWindowFixture& f) : f_(f) {}
        void SetMainTimer(bool on) override { f_.timer.push_back(on); }
        void EndProgram() override { ++f_.ended; }

    private:
        MainWindowFixture& f_;
    };

    void TearDown() override
    {
        form.reset();
        LinkFixture::TearDown();
    }

    void MakeForm() { form = std::make_unique<Tovmar>(*ctx); }

    // Test t on `unit` with its controller and reference inputs, in a new data file; its row shown.
    void Install(int t, int unit, int ctrl, int ref, const char* code = "ABC", int recording = 1)
    {
        TestRecord& r = ctx->core.TestTable[t];
        r = TestRecord{};
        r.UnitNo = static_cast<int16_t>(unit);
        r.InputCount = ctrl == ref ? 1 : 2;
        r.CtrlInput = static_cast<int16_t>(ctrl);
        r.RefInput = static_cast<int16_t>(ref);
        r.InputRole[ctrl] = 1;
        if (ref != ctrl)
            r.InputRole[ref] = 2;
        r.Designation = QString::fromLatin1(code) + QStringLiteral(": oven ") + QString::number(t);
        r.Recording = static_cast<int16_t>(recording);
        ctx->core.DataFileDir[t] = ctx->settings.DefPath;
        NewDataFile(*ctx, t, 1);
        ASSERT_FALSE(ctx->core.DataFileName[t].isEmpty());
        if (form)
            ShowTestRow(*ctx, t, true);
    }

    // One whole pass over the table; the number of calls it took.
    int Pass()
    {
        int calls = 0;
        do {
            form->RefreshRow();
            ++calls;
        } while (ctx->sup.RowCursor != 0 && calls < 20);
        return calls;
    }

    std::vector<std::string> Titles() const
    {
        std::vector<std::string> out;
        for (const auto& m : messages)
            out.push_back(m.title.toStdString());
        return out;
    }

    static bool Shown(const QWidget* w) { return w && !w->isHidden(); }

    QTemporaryDir tmp;
    std::unique_ptr<Tovmar> form;
    std::vector<MessageRequest> messages; // shown and waited for
    std::vector<MessageRequest> notices;  // shown without holding the program
    std::deque<MsgAnswer> answers;
    std::vector<QString> opened;
    std::vector<bool> timer;
    int ended = 0;
    RecordedProgram program{*this};
};
