#pragma once

#include "service/QualitySteps.h"
#include "service/ui/ServiceDialog.h"

#include <array>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The quality-system record of SelectedUnit: serial and unit number, the set-up and the last
// check with their dates and initials, read from the unit, edited and written back ("update").
// A thin view over QualitySteps.
class ALL_QS : public ServiceDialog {
    Q_OBJECT
public:
    ALL_QS(Context& ctx, QWidget* parent = nullptr);
    ALL_QS(Context& ctx, ServiceLink& link, QWidget* parent);

    QualitySteps& steps() { return steps_; }

    void Form_Load() override;
    void Cmd_Update_Click();
    void Cmd_Today_Click();

    QLineEdit* Text_Serial = nullptr;
    QLineEdit* Text_Unit = nullptr;
    std::array<QLineEdit*, 3> Text_Date{}; // [1] set-up, [2] check
    std::array<QLineEdit*, 3> Text_Name{};
    std::array<QLabel*, 3> Lb_Date{};
    std::array<QLabel*, 3> Lb_By{};
    QGroupBox* fr_Object = nullptr;
    QLabel* Lb_Object = nullptr;
    QLabel* Lb_Type = nullptr;
    QPushButton* Cmd_Today = nullptr;
    QPushButton* Cmd_Update = nullptr;

protected:
    void Activated() override;
    void ShowState() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Build();
    QsBoxes Typed() const;
    QualitySteps steps_;
    int filled_ = -1;
};
