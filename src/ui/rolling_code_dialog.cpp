/*
 * Shows and edits a rolling-code definition kept in an INI file for one family type. The
 * constructor lays out a read-only start-address and length row, a grid of hex boxes for each
 * group's value and step, and OK and Cancel buttons. It then calls OnInitDialog, which reads the
 * form, adds boxes up to the form's group count, places them and fills them. OK joins the shown
 * groups' texts at the form's digit width and writes them back to the same INI.
 */
#include "ui/rolling_code_dialog.h"

#include <QBoxLayout>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>

#include "rolling/rolling_code_form.h"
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
QLabel* AddLabel(QWidget* parent, const char* text) {
    return new QLabel(QString::fromUtf8(text), parent);
}

// The address and length come from the form and are only shown, so their boxes take no typing.
QLineEdit* AddReadOnlyBox(QWidget* parent, int id) {
    auto* box = new QLineEdit(parent);
    SetControlId(box, id);
    box->setReadOnly(true);
    return box;
}

// Wide enough for `digits` of the widest hexadecimal digit, with the box's frame and margins.
int BoxWidthFor(const QLineEdit* box, int digits) {
    // Measures the widest of the sixteen digits so every value fits whatever the font. Example: a
    // widest digit of 8 px, 4 digits and zero text margins give 8*4 + 0 + 2*6 = 44 px.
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
    setWindowTitle(QString::fromUtf8(kRollingCodeTitle));

    auto* top = new QHBoxLayout;
    top->addWidget(AddLabel(this, kStartAddressLabel));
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
    m_groupGrid->addWidget(AddLabel(this, kRollingValueLabel), 1, 0);
    m_groupGrid->addWidget(AddLabel(this, kStepValueLabel), 2, 0);
    // The template's kMaxGroups sets are made up front so they carry their control IDs;
    // OnInitDialog adds more when the form has more groups.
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

    // This runs after the grid exists because it places the boxes in m_groupGrid. The fixed size
    // is taken afterwards so it covers every placed group.
    OnInitDialog();

    // expandedTo keeps the template's size as a floor; more groups or wider digits only grow the
    // dialog.
    const QSize templateSize = DialogRect(0, 0, kTemplateWidth, kTemplateHeight).size();
    setFixedSize(sizeHint().expandedTo(templateSize));
}

// Only grows the box set, and does nothing when `count` is not above the current size. Boxes below
// kMaxGroups get the template's control IDs and later ones get none. All start hidden.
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
    // Every existing box is placed, hidden ones too. Example: group kMaxGroups + 1 lands in grid
    // row 3 (its address label), with its value in row 4 and its step in row 5, all in column 2.
    // The labels in column 0 sit only beside the first row of groups.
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
    // The stretch column after the last group column keeps the groups packed to the left.
    m_groupGrid->setColumnStretch(kMaxGroups + 1, 1);
}

void CRollingCodeDlg::OnInitDialog() {
    // Hides every box first so that only the form's groups end up shown.
    for (size_t g = 0; g < m_value.size(); ++g) {
        m_value[g]->hide();
        m_step[g]->hide();
        m_addressLabel[g]->hide();
    }
    const RollingForm form = ReadRollingForm(m_iniPath, m_familyType);
    m_address->setText(QString::fromStdString(form.addressText));
    m_groupDigits = form.groupDigits;
    m_length->setText(QString::number(form.length));
    m_lengthLabel->setText(QString::fromUtf8(form.bytes ? kByteLengthLabel : kWordLengthLabel));
    m_groups = static_cast<int>(form.groups.size());
    AddGroupBoxes(m_groups);
    PlaceGroups();
    for (int g = 0; g < m_groups; ++g) {
        const RollingFormGroup& group = form.groups[static_cast<size_t>(g)];
        // setMaxLength stops the operator typing more digits than one group holds.
        m_value[g]->setMaxLength(m_groupDigits);
        m_value[g]->setText(QString::fromStdString(group.value));
        m_value[g]->show();
        m_step[g]->setMaxLength(m_groupDigits);
        m_step[g]->setText(QString::fromStdString(group.step));
        m_step[g]->show();
        m_addressLabel[g]->setText(QString::fromStdString(group.addressLabel));
        m_addressLabel[g]->show();
    }
}

// Reads only the first m_groups boxes, so extra hidden boxes never reach the INI. OnInitDialog
// guarantees at least that many boxes exist.
std::string CRollingCodeDlg::Joined(const std::vector<C_HexEdit*>& boxes) const {
    std::vector<std::string> groups;
    for (int g = 0; g < m_groups; ++g) {
        groups.push_back(boxes[g]->text().toStdString());
    }
    return JoinRollingGroups(groups, m_groupDigits);
}

void CRollingCodeDlg::OnOk() {
    const ConfigResult written = WriteRollingForm(m_iniPath, Joined(m_value), Joined(m_step));
    // On a failed write the dialog stays open, so the operator can correct the values or cancel.
    if (!written) {
        m_prompts.ShowMessage(kApplicationCaption, written.message(), PromptIcon::kError);
        return;
    }
    accept();
}

}  // namespace dorvel
