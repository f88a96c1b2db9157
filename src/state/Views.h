#pragma once

#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

class QWidget;

// The windows that the logic reaches, each through a small interface for its role. A window
// registers itself in the context's Views when it is made and takes itself out when it goes. A
// role without a window (in a test, or before the window exists) is answered by the interface
// itself, whose members do nothing: the logic never checks whether a window is there.

// The running program around the windows: the main timer and the end of the process.
class ProgramRole {
public:
    virtual ~ProgramRole() = default;
    // Switches the 50 ms main timer on or off.
    virtual void SetMainTimer(bool /*on*/) {}
    // Ends the process at once; every file has been closed by the caller.
    virtual void EndProgram() {}
};

// The main window: the rows of its table of tests and its info line.
class MainWindowRole {
public:
    virtual ~MainWindowRole() = default;
    // Brings the next row of the table up to date.
    virtual void RefreshRow() {}
    // Shows or hides the row of test slot t and clears it for new content.
    virtual void ShowTestRow(int /*t*/, bool /*show*/) {}
    // Shows the info line with a text, or hides it for an empty text.
    virtual void ShowInfo(const QString& /*text*/) {}
    // The text of row t's designation box as the operator left it; none without a window.
    virtual std::optional<QString> DesignationText(int /*t*/) { return std::nullopt; }
    // The window itself, which a box that no other window owns stands in front of; none without
    // a window.
    virtual QWidget* Window() { return nullptr; }
};

// The worksheet of the test CurTest.
class WorksheetRole {
public:
    virtual ~WorksheetRole() = default;
    // Rewrites the worksheet's live values.
    virtual void Refresh() {}
    // The test's data file changed its name (shown in lower case).
    virtual void ShowFileName(const QString& /*name*/) {}
};

// The graph window of the test CurTest.
class GraphRole {
public:
    virtual ~GraphRole() = default;
    // Leaves any tool and closes, as two Esc keys would: the test continues in a new file.
    virtual void Close() {}
};

// The wait window.
class WaitRole {
public:
    virtual ~WaitRole() = default;
    virtual void ShowBar(int16_t /*value*/) {}
    virtual void Close() {}
};

// The data-file browser.
class BrowserRole {
public:
    virtual ~BrowserRole() = default;
    virtual void BuildFileIndex() {}
};

// The terminal on the serial port.
class TerminalRole {
public:
    virtual ~TerminalRole() = default;
    // Text has arrived on the port.
    virtual void Receive() {}
};

// A service window that the main timer steps one request at a time while it is in front.
class SteppedWindowRole {
public:
    virtual ~SteppedWindowRole() = default;
    virtual void Step() {}
    // The program ends while the window is open: puts back what the window changed in its unit,
    // giving up on a silent unit as the window itself does, and returns when done.
    virtual void RestoreUnit() {}
};

// The windows registered now. Each accessor gives the registered window or the role's null object.
class Views {
public:
    ProgramRole* program = nullptr;
    MainWindowRole* main = nullptr;
    WorksheetRole* worksheet = nullptr;
    GraphRole* graph = nullptr;
    WaitRole* wait = nullptr;
    BrowserRole* browser = nullptr;
    TerminalRole* terminal = nullptr;
    // Stepped service windows by active-window code.
    std::map<int, SteppedWindowRole*> stepped;

    ProgramRole& Program() { return program ? *program : nullProgram_; }
    MainWindowRole& Main() { return main ? *main : nullMain_; }
    WorksheetRole& Worksheet() { return worksheet ? *worksheet : nullWorksheet_; }
    GraphRole& Graph() { return graph ? *graph : nullGraph_; }
    WaitRole& Wait() { return wait ? *wait : nullWait_; }
    BrowserRole& Browser() { return browser ? *browser : nullBrowser_; }
    TerminalRole& Terminal() { return terminal ? *terminal : nullTerminal_; }
    SteppedWindowRole& Stepped(int code)
    {
        const auto it = stepped.find(code);
        return it != stepped.end() && it->second ? *it->second : nullStepped_;
    }

    // Before the program ends, by any of its ends: every open stepped window puts its unit back.
    void RestoreUnits()
    {
        std::vector<SteppedWindowRole*> open;
        for (const auto& [code, window] : stepped)
            if (window)
                open.push_back(window);
        for (SteppedWindowRole* window : open)
            window->RestoreUnit();
    }

    // Takes a window out of its role, if it is the one registered there.
    template <class Role>
    static void Unregister(Role*& slot, const Role* window)
    {
        if (slot == window)
            slot = nullptr;
    }

private:
    ProgramRole nullProgram_;
    MainWindowRole nullMain_;
    WorksheetRole nullWorksheet_;
    GraphRole nullGraph_;
    WaitRole nullWait_;
    BrowserRole nullBrowser_;
    TerminalRole nullTerminal_;
    SteppedWindowRole nullStepped_;
};
