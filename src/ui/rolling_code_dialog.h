#pragma once

#include <QDialog>
#include <string>
#include <vector>

#include "image/user_prompts.h"

class QGridLayout;
class QLabel;
class QLineEdit;

namespace dorvel {

class C_HexEdit;

// Views and edits the rolling-code definition of the loaded image: the value and the step, group
// by group in hexadecimal; the address and the length are shown only. OK writes "Count" and
// "Step" back to the companion INI file.
class CRollingCodeDlg : public QDialog {
    Q_OBJECT
public:
    enum ControlIds {
        kAddress = 1036,
        kLength = 1037,
        kFirstValue = 1038,
        kFirstStep = 1046,
        kLengthLabel = 1054,
        kFirstAddressLabel = 1055,
    };
    // Boxes with template IDs, and groups a row holds; a longer definition gets further boxes
    // (without IDs) in further rows, so that every group can be seen and written back.
    static constexpr int kMaxGroups = 8;

    CRollingCodeDlg(int familyType, std::string iniPath, UserPrompts& prompts,
                    QWidget* parent = nullptr);

    int Groups() const { return m_groups; }
    int GroupDigits() const { return m_groupDigits; }
    C_HexEdit* ValueBox(int group) const { return m_value[group]; }
    C_HexEdit* StepBox(int group) const { return m_step[group]; }
    QLabel* AddressLabel(int group) const { return m_addressLabel[group]; }
    void OnOk();

private:
    void OnInitDialog();
    void AddGroupBoxes(int count);
    void PlaceGroups();
    std::string Joined(const std::vector<C_HexEdit*>& boxes) const;

    int m_familyType;
    std::string m_iniPath;
    UserPrompts& m_prompts;
    int m_wordLength = 0;
    int m_byteLength = 0;
    int m_groups = 0;
    int m_groupDigits = 4;
    QLineEdit* m_address = nullptr;
    QLineEdit* m_length = nullptr;
    QLabel* m_lengthLabel = nullptr;
    QGridLayout* m_groupGrid = nullptr;
    std::vector<C_HexEdit*> m_value;
    std::vector<C_HexEdit*> m_step;
    std::vector<QLabel*> m_addressLabel;
};

}  // namespace dorvel
