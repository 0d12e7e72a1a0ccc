#pragma once

#include <QDialog>
#include <QString>
#include <cstdint>

class QListWidget;
class QListWidgetItem;
class QPushButton;
class QTreeWidget;

namespace dorvel {

class HidLink;

// The devices the last discovery on a link found, each with a check box; OK gives a mask of the
// ticked rows.
class CDevice_List : public QDialog {
    Q_OBJECT
public:
    enum ControlIds { kList = 1009, kOk = 1030, kCancel = 1031, kSelectAll = 1032 };

    // The link must outlive the dialog.
    explicit CDevice_List(const HidLink& link, QWidget* parent = nullptr);

    // Fills the rows from the link's device slots and ticks them all, then runs the dialog.
    int exec() override;

    uint32_t m_selectionMask = 0;
    int32_t m_deviceCount = 0;
    bool m_bSelectAllNext = true;

    QTreeWidget* List() const { return m_list; }
    void OnSelectAll();
    void OnOk();

private:
    void OnInitDialog();

    const HidLink& m_link;
    QTreeWidget* m_list = nullptr;
};

// The 40 chip names; OK stays disabled until one is clicked or selected from the keyboard. The
// picked name is kept from one showing to the next.
class Chip_List : public QDialog {
    Q_OBJECT
public:
    enum ControlIds { kList = 1009, kOk = 1, kCancel = 2 };
    static constexpr int kNameCount = 40;

    explicit Chip_List(QWidget* parent = nullptr);

    int exec() override;

    QString PickedName() const { return m_pickedName; }
    QListWidget* List() const { return m_list; }
    QPushButton* OkButton() const { return m_ok; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OnInitDialog();
    void OnClick();

    QListWidget* m_list = nullptr;
    QPushButton* m_ok = nullptr;
    QString m_pickedName;
};

}  // namespace dorvel
