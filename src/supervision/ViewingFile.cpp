/*
 * Gets slot 0 ready to view a data file and works out the texts of row 0's cells from it.
 * OpenFileForViewing saves a pending designation edit of the file now shown, lets the browser
 * choose, and on success resets the test index and the graph flags. ViewingRowTexts reads slot 0's
 * record, file name and sample figures.
 */
#include "supervision/ViewingFile.h"

#include "core/DataFile.h"
#include "core/RecordingFile.h"
#include "core/FileBrowser.h"
#include "core/Helpers.h"
#include "state/Context.h"

bool OpenFileForViewing(Context& ctx)
{
    CoreState& c = ctx.core;
    SupervisionState& s = ctx.sup;
    if (!c.DataFileName[0].isEmpty() && c.HeaderChanged[0]) {
        if (const auto typed = ctx.views.Main().DesignationText(0))
            SetApparatus(c.TestTable[0], *typed);
        WriteDataHeader(ctx, 0);
    }
    s.CurFile = ctx.settings.OpenFile;
    if (!s.IndexValid)
        ctx.views.Browser().BuildFileIndex();
    ChooseDataFile(ctx, [&ctx] { ShowFormByCode(ctx, CodeBrowser); });
    if (ctx.settings.OpenFile.isEmpty())
        return false;
    c.CurTest = 0;
    s.PartValid = false;
    s.OverviewValid = false;
    return true;
}

ViewingRow ViewingRowTexts(const Context& ctx)
{
    const CoreState& c = ctx.core;
    const TestRecord& rec = c.TestTable[0];
    ViewingRow row;
    row.unit = QString::number(rec.UnitNo);
    row.file = c.DataFileName[0].left(12).toLower();
    QString apparatus = rec.Designation.Mid(5, 16);
    qsizetype from = 0, to = apparatus.size();
    // Only spaces are stripped, not tabs; a slice of blanks alone gives an empty designation.
    while (from < to && apparatus[from] == u' ')
        ++from;
    while (to > from && apparatus[to - 1] == u' ')
        --to;
    row.designation = apparatus.mid(from, to - from);
    // Two samples are left out of the count: SampleCount 122 and SampleTime 30 give 120 * 30 / 60
    // = 60, shown as "1.00". Fewer than two samples give a negative value, which is held at 0.
    double h = (double(c.SampleCount[0]) - 2.0) * double(c.SampleTime[0]) / 60.0;
    if (h < 0)
        h = 0;
    row.hours = FormatFixed(h / 60.0, 2);
    return row;
}
