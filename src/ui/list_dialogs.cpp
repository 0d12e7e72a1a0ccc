#include "ui/list_dialogs.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QHeaderView>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QTreeWidget>

#include "hid/hid_link.h"
#include "isp/chip_table.h"
#include "ui/controls.h"
#include "ui/dialog_units.h"

namespace dorvel {
namespace {

// Typing a name selects it even where it begins a longer name: the view's own search moves on
// from the current row and would stop at "KR8M454B" for "KR8M454" typed in full.
class ChipNameList : public QListWidget {
public:
    using QListWidget::QListWidget;

    void keyboardSearch(const QString& search) override {
        // The same typed text the view's search keeps: a pause longer than the system's
        // interval starts a new one.
        if (search.isEmpty() || !m_typedAt.isValid() ||
            m_typedAt.elapsed() > QApplication::keyboardInputInterval()) {
            m_typed = search;
        } else {
            m_typed += search;
        }
        m_typedAt.start();
        QListWidget::keyboardSearch(search);
        const QList<QListWidgetItem*> exact = findItems(m_typed, Qt::MatchFixedString);
        if (!exact.isEmpty() && currentItem() != exact.first()) {
            setCurrentItem(exact.first());
        }
    }

private:
    QString m_typed;
    QElapsedTimer m_typedAt;
};

QPushButton* AddButton(QDialog* dialog, int id, const char* caption, QRect rect) {
    auto* button = new QPushButton(QString::fromUtf8(caption), dialog);
    SetControlId(button, id);
    button->setGeometry(rect);
    button->setAutoDefault(false);
    return button;
}

}  // namespace

// ---- CDevice_List ----

CDevice_List::CDevice_List(const HidLink& link, QWidget* parent) : QDialog(parent), m_link(link) {
    setWindowTitle(QStringLiteral("DEVICE LIST"));
    setFixedSize(DialogRect(0, 0, 212, 154, kSystemFont).size());
    m_list = new QTreeWidget(this);
    SetControlId(m_list, kList);
    m_list->setGeometry(DialogRect(8, 8, 197, 119, kSystemFont));
    m_list->setRootIsDecorated(false);
    m_list->setColumnCount(1);
    m_list->setHeaderLabels({QStringLiteral("Device Name")});
    m_list->header()->setStretchLastSection(true);

    QPushButton* ok = AddButton(this, kOk, "OK", DialogRect(9, 133, 50, 14, kSystemFont));
    QPushButton* selectAll =
        AddButton(this, kSelectAll, "Select All", DialogRect(82, 133, 50, 14, kSystemFont));
    QPushButton* cancel =
        AddButton(this, kCancel, "Cancel", DialogRect(154, 133, 50, 14, kSystemFont));
    connect(ok, &QPushButton::clicked, this, &CDevice_List::OnOk);
    connect(selectAll, &QPushButton::clicked, this, &CDevice_List::OnSelectAll);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void CDevice_List::OnInitDialog() {
    m_bSelectAllNext = true;
    m_selectionMask = 0;
    m_deviceCount = m_link.DeviceCount();
    m_list->clear();
    for (int i = 0; i < m_deviceCount; ++i) {
        char instance[kHidTextSize] = {};
        m_link.DeviceInstance(instance, i);
        auto* row = new QTreeWidgetItem(m_list, {QString::fromUtf8(instance)});
        row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
        row->setCheckState(0, Qt::Unchecked);
    }
    OnSelectAll();
}

int CDevice_List::exec() {
    OnInitDialog();
    return QDialog::exec();
}

void CDevice_List::OnSelectAll() {
    const Qt::CheckState state = m_bSelectAllNext ? Qt::Checked : Qt::Unchecked;
    for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
        m_list->topLevelItem(i)->setCheckState(0, state);
    }
    m_bSelectAllNext = !m_bSelectAllNext;
}

void CDevice_List::OnOk() {
    // Every ticked row is chosen: each is programmed.
    for (int i = 0; i < m_deviceCount && i < 32; ++i) {
        if (m_list->topLevelItem(i)->checkState(0) == Qt::Checked) {
            m_selectionMask |= 1u << i;
        }
    }
    accept();
}

// ---- Chip_List ----

Chip_List::Chip_List(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("CHIP LIST"));
    setFixedSize(DialogRect(0, 0, 206, 113, kSystemFont).size());
    m_list = new ChipNameList(this);
    SetControlId(m_list, kList);
    m_list->setGeometry(DialogRect(7, 7, 192, 79, kSystemFont));
    m_list->setViewMode(QListView::ListMode);
    m_list->setFlow(QListView::TopToBottom);
    m_list->setWrapping(true);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->viewport()->installEventFilter(this);
    // The arrow keys and typing a name select an item as a click does, and pick it the same way;
    // Return then closes with OK, the default button.
    connect(m_list, &QListWidget::itemSelectionChanged, this, &Chip_List::OnClick);

    m_ok = AddButton(this, kOk, "OK", DialogRect(19, 91, 50, 14, kSystemFont));
    m_ok->setDefault(true);
    QPushButton* cancel =
        AddButton(this, kCancel, "Cancel", DialogRect(115, 91, 50, 14, kSystemFont));
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void Chip_List::OnInitDialog() {
    m_ok->setEnabled(false);
    m_list->clear();
    for (int i = 0; i < kNameCount; ++i) {
        m_list->addItem(QString::fromUtf8(g_chipNames[i].name));
    }
}

int Chip_List::exec() {
    OnInitDialog();
    return QDialog::exec();
}

void Chip_List::OnClick() {
    const QList<QListWidgetItem*> selected = m_list->selectedItems();
    if (selected.isEmpty()) {
        return;
    }
    m_pickedName = selected.first()->text();
    m_ok->setEnabled(true);
}

bool Chip_List::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_list->viewport()) {
        if (event->type() == QEvent::MouseButtonRelease) {
            OnClick();
        } else if (event->type() == QEvent::MouseButtonDblClick) {
            // A double click that misses every name picks nothing and leaves the list open:
            // closing would load the file for the name picked before, or for the first row when
            // none was, a chip nobody chose.
            QListWidgetItem* item =
                m_list->itemAt(static_cast<QMouseEvent*>(event)->position().toPoint());
            if (item == nullptr) {
                return true;
            }
            m_list->setCurrentItem(item);
            OnClick();
            accept();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

}  // namespace dorvel
