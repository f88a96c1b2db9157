#pragma once

#include "state/TestRecord.h"

#include <QString>

#include <initializer_list>

// A test's record as the installation makes it: on `unit`, recording `inputs` in the order given,
// the first being the controller input (role 1), the last the reference input (role 2) and those
// between measuring inputs (role 3); sampling in steps of 10 s.
inline TestRecord RecordOf(int unit, std::initializer_list<int> inputs, const QString& designation, int sampling = 1,
                           bool recording = false)
{
    TestRecord r;
    r.UnitNo = static_cast<int16_t>(unit);
    r.InputCount = static_cast<int16_t>(inputs.size());
    r.CtrlInput = static_cast<int16_t>(*inputs.begin());
    r.RefInput = static_cast<int16_t>(*(inputs.end() - 1));
    for (int i : inputs)
        r.InputRole[i] = 3;
    r.InputRole[r.RefInput] = 2;
    r.InputRole[r.CtrlInput] = 1;
    r.Sampling = static_cast<int16_t>(sampling);
    r.Recording = recording ? 1 : 0;
    r.Designation = designation;
    return r;
}
