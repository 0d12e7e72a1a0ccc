#include "ui/rolling_code_dialog.h"

#include <QBoxLayout>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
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

// The dialog is never smaller than its template (the 8-bit layout); longer groups widen it.
constexpr int kTemplateWidth = 308;
constexpr int kTemplateHeight = 112;
constexpr int kBoxPadding = 6;
// A length the INI file could hold but no image field could use; beyond it nothing is shown.
constexpr int kMaxShownGroups = 64;

// Left-padded with '0' to `width`, or only its rightmost `width` characters when longer.
QString FitDigits(const QString& text, int width) {
    if (text.size() >= width) {
        return text.right(width);
    }
    return QString(width - text.size(), QLatin1Char('0')) + text;
}

QLabel* AddLabel(QWidget* parent, const char* text) {
    return new QLabel(QString::fromUtf8(text), parent);
}

QLineEdit* AddReadOnlyBox(QWidget* parent, int id) {
    auto* box = new QLineEdit(parent);
    SetControlId(box, id);
    box->setReadOnly(true);
    return box;
}

// Wide enough for `digits` of the widest hexadecimal digit, with the box's frame and margins.
int BoxWidthFor(const QLineEdit* box, int digits) {
    const QFontMetrics metrics(box->font());
    int widest = 0;
    for (const QChar digit : QStringLiteral("0123456789ABCDEF")) {
        widest = std::max(widest, metrics.horizontalAdvance(digit));
    }
    const QMargins margins = box->textMargins();
    return widest * digits + margins.left() + margins.right() + 2 * kBoxPadding;
}

}  // namespace

CRollingCodeDlg::CRollingCodeDlg(int familyType, std::string iniPath, UserPrompts& prompts,
                                 QWidget* parent)
    : QDialog(parent), m_familyType(familyType), m_iniPath(std::move(iniPath)), m_prompts(prompts) {
    setWindowTitle(QStringLiteral("Rolling Code"));

    auto* top = new QHBoxLayout;
    top->addWidget(AddLabel(this, "Start Address :"));
    m_address = AddReadOnlyBox(this, kAddress);
    top->addWidget(m_address);
    top->addSpacing(12);
    m_lengthLabel = AddLabel(this, kWordLengthLabel);
    SetControlId(m_lengthLabel, kLengthLabel);
    top->addWidget(m_lengthLabel);
    m_length = AddReadOnlyBox(this, kLength);
    top->addWidget(m_length);
    top->addStretch(1);

    m_groupGrid = new QGridLayout;
    m_groupGrid->setHorizontalSpacing(6);
    m_groupGrid->addWidget(AddLabel(this, "Rolling Value :"), 1, 0);
    m_groupGrid->addWidget(AddLabel(this, "Step Value :"), 2, 0);
    AddGroupBoxes(kMaxGroups);

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    SetControlId(ok, 1);
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    SetControlId(cancel, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addSpacing(24);
    buttons->addWidget(cancel);
    buttons->addStretch(1);
    connect(ok, &QPushButton::clicked, this, &CRollingCodeDlg::OnOk);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* page = new QVBoxLayout(this);
    page->addLayout(top);
    page->addSpacing(8);
    page->addLayout(m_groupGrid);
    page->addStretch(1);
    page->addLayout(buttons);

    OnInitDialog();

    const QSize templateSize = DialogRect(0, 0, kTemplateWidth, kTemplateHeight).size();
    setFixedSize(sizeHint().expandedTo(templateSize));
}

void CRollingCodeDlg::AddGroupBoxes(int count) {
    while (static_cast<int>(m_value.size()) < count) {
        const int g = static_cast<int>(m_value.size());
        const bool templateBox = g < kMaxGroups;
        auto* label = new QLabel(this);
        label->setAlignment(Qt::AlignCenter);
        auto* value = new C_HexEdit(this);
        auto* step = new C_HexEdit(this);
        if (templateBox) {
            SetControlId(label, kFirstAddressLabel + g);
            SetControlId(value, kFirstValue + g);
            SetControlId(step, kFirstStep + g);
        }
        for (QWidget* control : {static_cast<QWidget*>(label), static_cast<QWidget*>(value),
                                 static_cast<QWidget*>(step)}) {
            control->hide();
        }
        m_addressLabel.push_back(label);
        m_value.push_back(value);
        m_step.push_back(step);
    }
}

// Groups left to right, kMaxGroups a row; each row of groups has its address labels above the
// value boxes and the step boxes below them.
void CRollingCodeDlg::PlaceGroups() {
    for (int g = 0; g < static_cast<int>(m_value.size()); ++g) {
        const int row = 3 * (g / kMaxGroups);
        const int column = 1 + g % kMaxGroups;
        m_groupGrid->addWidget(m_addressLabel[g], row, column);
        m_groupGrid->addWidget(m_value[g], row + 1, column);
        m_groupGrid->addWidget(m_step[g], row + 2, column);
        const int width = BoxWidthFor(m_value[g], m_groupDigits);
        m_value[g]->setFixedWidth(width);
        m_step[g]->setFixedWidth(width);
    }
    m_groupGrid->setColumnStretch(kMaxGroups + 1, 1);
}

void CRollingCodeDlg::OnInitDialog() {
    for (size_t g = 0; g < m_value.size(); ++g) {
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
    // most eight groups; a longer one is still shown whole, so that OK writes back every digit.
    const int groups = std::clamp(length, 0, kMaxShownGroups);
    m_groups = groups;
    AddGroupBoxes(groups);
    PlaceGroups();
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

QString CRollingCodeDlg::Joined(const std::vector<C_HexEdit*>& boxes) const {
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
