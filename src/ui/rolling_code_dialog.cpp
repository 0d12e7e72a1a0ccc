#include "ui/rolling_code_dialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <cstdio>

#include "config/ini_file.h"
#include "config/number_parse.h"
#include "rolling/rolling_code.h"
#include "ui/controls.h"
#include "ui/dialog_units.h"
#include "ui/window_texts.h"

namespace dorvel {
namespace {

using namespace window_texts;

// Left edge and width (dialog units) of group g: eight-digit groups get twice the width, and the
// groups keep an even gap whatever their width.
constexpr int kFirstGroupLeft = 62;
constexpr int kGroupWidth = 26;
constexpr int kGroupGap = 4;

int GroupWidth(int familyType) {
    return familyType == 1 ? 2 * kGroupWidth : kGroupWidth;
}
int GroupLeft(int familyType, int group) {
    return kFirstGroupLeft + group * (GroupWidth(familyType) + kGroupGap);
}

// Left-padded with '0' to `width`, or only its rightmost `width` characters when longer.
QString FitDigits(const QString& text, int width) {
    if (text.size() >= width) {
        return text.right(width);
    }
    return QString(width - text.size(), QLatin1Char('0')) + text;
}

QLabel* AddLabel(QWidget* parent, const char* text, QRect dialogUnits) {
    auto* label = new QLabel(QString::fromUtf8(text), parent);
    label->setGeometry(
        DialogRect(dialogUnits.x(), dialogUnits.y(), dialogUnits.width(), dialogUnits.height()));
    return label;
}

}  // namespace

CRollingCodeDlg::CRollingCodeDlg(int familyType, std::string iniPath, UserPrompts& prompts,
                                 QWidget* parent)
    : QDialog(parent), m_familyType(familyType), m_iniPath(std::move(iniPath)), m_prompts(prompts) {
    setWindowTitle(QStringLiteral("Rolling Code"));
    const int width = GroupLeft(familyType, kMaxGroups) + 6;
    setFixedSize(DialogRect(0, 0, width, 112).size());

    AddLabel(this, "Start Address :", QRect(7, 10, 52, 10));
    m_address = new QLineEdit(this);
    SetControlId(m_address, kAddress);
    m_address->setReadOnly(true);
    m_address->setGeometry(DialogRect(kFirstGroupLeft, 8, 60, 12));
    m_lengthLabel = AddLabel(this, kWordLengthLabel, QRect(132, 10, 50, 10));
    SetControlId(m_lengthLabel, kLengthLabel);
    m_length = new QLineEdit(this);
    SetControlId(m_length, kLength);
    m_length->setReadOnly(true);
    m_length->setGeometry(DialogRect(184, 8, 30, 12));

    AddLabel(this, "Rolling Value :", QRect(7, 44, 52, 10));
    AddLabel(this, "Step Value :", QRect(7, 62, 52, 10));
    for (int g = 0; g < kMaxGroups; ++g) {
        const int left = GroupLeft(familyType, g);
        const int w = GroupWidth(familyType);
        m_addressLabel[g] = AddLabel(this, "", QRect(left, 30, w, 10));
        m_addressLabel[g]->setAlignment(Qt::AlignCenter);
        SetControlId(m_addressLabel[g], kFirstAddressLabel + g);
        m_value[g] = new C_HexEdit(this);
        SetControlId(m_value[g], kFirstValue + g);
        m_value[g]->setGeometry(DialogRect(left, 42, w, 12));
        m_step[g] = new C_HexEdit(this);
        SetControlId(m_step[g], kFirstStep + g);
        m_step[g]->setGeometry(DialogRect(left, 60, w, 12));
    }
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    SetControlId(ok, 1);
    ok->setGeometry(DialogRect(width / 2 - 60, 88, 50, 14));
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    SetControlId(cancel, 2);
    cancel->setGeometry(DialogRect(width / 2 + 10, 88, 50, 14));
    connect(ok, &QPushButton::clicked, this, &CRollingCodeDlg::OnOk);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    OnInitDialog();
}

void CRollingCodeDlg::OnInitDialog() {
    for (int g = 0; g < kMaxGroups; ++g) {
        m_value[g]->hide();
        m_step[g]->hide();
        m_addressLabel[g]->hide();
    }
    const IniFile ini = IniFile::Load(m_iniPath);
    const std::string addressText = ini.GetString(kRollingSection, "Address");
    m_address->setText(QString::fromStdString(addressText));
    const int64_t address = ParseHexAwareInt64(addressText).value_or(0);
    m_wordLength = ini.GetInt(kRollingSection, "Word_Length");
    m_byteLength = ini.GetInt(kRollingSection, "Byte_Length");
    const QString count = QString::fromStdString(ini.GetString(kRollingSection, "Count"));
    const QString step = QString::fromStdString(ini.GetString(kRollingSection, "Step"));

    const bool bytes = m_familyType == 2;
    m_groupDigits = m_familyType == 1 ? 8 : bytes ? 2 : 4;
    const int length = bytes ? m_byteLength : m_wordLength;
    m_length->setText(QString::number(length));
    m_lengthLabel->setText(QString::fromUtf8(bytes ? kByteLengthLabel : kWordLengthLabel));
    // The definition check refuses fields longer than eight bytes, so a usable definition has at
    // most eight groups; anything beyond is not shown.
    const int groups = std::max(0, length);
    m_groups = std::min(groups, kMaxGroups);
    const int digits = m_groupDigits * groups;
    const QString paddedCount = FitDigits(count, digits);
    const QString paddedStep = FitDigits(step, digits);
    for (int g = 0; g < m_groups; ++g) {
        m_value[g]->setMaxLength(m_groupDigits);
        m_value[g]->setText(paddedCount.mid(g * m_groupDigits, m_groupDigits));
        m_value[g]->show();
        m_step[g]->setMaxLength(m_groupDigits);
        m_step[g]->setText(paddedStep.mid(g * m_groupDigits, m_groupDigits));
        m_step[g]->show();
        const int64_t groupAddress = address + (groups - 1 - g);
        char label[32];
        std::snprintf(label, sizeof label, "0x%04llX",
                      static_cast<unsigned long long>(groupAddress) & 0xFFFFFFFFull);
        m_addressLabel[g]->setText(QString::fromLatin1(label));
        m_addressLabel[g]->show();
    }
}

QString CRollingCodeDlg::Joined(C_HexEdit* const* boxes) const {
    QString text;
    for (int g = 0; g < m_groups; ++g) {
        text += FitDigits(boxes[g]->text(), m_groupDigits);
    }
    return text;
}

void CRollingCodeDlg::OnOk() {
    const std::string value = Joined(m_value).toStdString();
    const std::string step = Joined(m_step).toStdString();
    for (const auto& [key, text] : {std::pair{"Count", value}, std::pair{"Step", step}}) {
        const ConfigResult written = WriteIniString(m_iniPath, kRollingSection, key, text);
        if (!written) {
            m_prompts.ShowMessage(kApplicationCaption, written.message(), PromptIcon::kError);
            return;
        }
    }
    accept();
}

}  // namespace dorvel
