#include "ui/frmShutRec.h"

#include "common/Module1.h"
#include "desktop/DesktopTexts.h"
#include "ui/CenterForm.h"
#include "ui/MainFont.h"
#include "ui/Twips.h"

#include <QEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include <utility>

namespace {

QLabel *label(QWidget *parent, const char *name, const QRect &place, const QString &text)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    l->setTextFormat(Qt::PlainText);
    l->setGeometry(place);
    return l;
}

// A list whose rows are highlighted only when the user chooses one. Qt makes the first row
// current when a list without a current row takes the focus, and draws it so: the window
// would open with a row that looks chosen while the file list stays empty.
class ChoiceList : public QListWidget
{
public:
    using QListWidget::QListWidget;

protected:
    void focusInEvent(QFocusEvent *event) override
    {
        const bool hadCurrent = currentIndex().isValid();
        QListWidget::focusInEvent(event);
        if (!hadCurrent && selectedItems().isEmpty())
            selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    }
};

QListWidget *list(QWidget *parent, const char *name, const QRect &place)
{
    auto *l = new ChoiceList(parent);
    l->setObjectName(QLatin1String(name));
    l->setGeometry(place);
    l->setSelectionMode(QAbstractItemView::SingleSelection);
    return l;
}

QPushButton *button(QWidget *parent, const char *name, const QRect &place, const QString &text)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    b->setGeometry(place);
    b->setAutoDefault(false);
    return b;
}

} // namespace

frmShutRec::frmShutRec(QWidget *owner, CloserRecordFile record)
    : QDialog(owner), m_record(std::move(record))
{
    setObjectName(QStringLiteral("frmShutRec"));
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(tw(4320), tw(5040));
    setFont(smallFont());
    buildDesign();

    // A selection, not a current row: the current row also moves when the list gets the
    // focus or is emptied, and neither is a choice of the user.
    connect(m_list1, &QListWidget::itemSelectionChanged, this, &frmShutRec::List1_Click);
    connect(m_command1, &QPushButton::clicked, this, &frmShutRec::Command1_Click);
    connect(m_command2, &QPushButton::clicked, this, &QDialog::close);

    // Load.
    CenterForm(this);
    if (module1().LanguageOffset == 0) {
        setWindowTitle(QStringLiteral("Close Information"));
        m_label2->setText(QStringLiteral("Close Application"));
        m_label1->setText(QStringLiteral("Related Saving FileNames"));
        m_command1->setText(QStringLiteral("&Clear"));
        m_command2->setText(QStringLiteral("&Exit"));
    }
}

void frmShutRec::buildDesign()
{
    // Design captions are Chinese; the load replaces them for the English interface.
    setWindowTitle(QStringLiteral("关闭系统纪录"));
    m_label2 = label(this, "Label2", twRect(120, 120, 2775, 255),
                     QStringLiteral("上次正常关闭的应用程序窗口："));
    m_list1 = list(this, "List1", twRect(120, 360, 4095, 1500));
    m_label1 = label(this, "Label1", twRect(120, 2160, 2655, 255),
                     QStringLiteral("应用程序保存的相关文件："));
    m_list2 = list(this, "List2", twRect(120, 2400, 4095, 2040));
    // Section names at the positions of List1's titles; never shown.
    m_list3 = list(this, "List3", twRect(2520, 1920, 1215, 420));
    m_list3->setVisible(false);
    m_command1 =
        button(this, "Command1", twRect(480, 4560, 1335, 375), QStringLiteral("清除纪录(&C)"));
    m_command2 =
        button(this, "Command2", twRect(2640, 4560, 1335, 375), QStringLiteral("关闭窗口(&E)"));
}

bool frmShutRec::event(QEvent *event)
{
    if (event->type() == QEvent::WindowActivate)
        formActivate();
    return QDialog::event(event);
}

void frmShutRec::formActivate()
{
    // List2 keeps what the last selection showed.
    m_list1->clear();
    m_list3->clear();
    const CloserRecord record = m_record.read();
    for (const ClosedApplication &app : record.applications) {
        m_list3->addItem(app.name);
        // Whose unsaved work may have been lost: said, and in red.
        if (!app.stillOpen) {
            m_list1->addItem(app.title);
            continue;
        }
        auto *item = new QListWidgetItem(
            DesktopTexts::text(DesktopTexts::Id::StillOpenMark).arg(app.title), m_list1);
        item->setForeground(QColor(Qt::darkRed));
    }
}

void frmShutRec::List1_Click()
{
    const QList<QListWidgetItem *> chosen = m_list1->selectedItems();
    if (chosen.isEmpty())
        return;
    const int row = m_list1->row(chosen.first());
    m_list2->clear();
    const QListWidgetItem *section = m_list3->item(row);
    if (!section)
        return;
    m_list2->addItems(m_record.savedFiles(section->text()));
}

void frmShutRec::Command1_Click()
{
    m_list1->clear();
    m_list2->clear();
    m_list3->clear();
    // A record that cannot be marked is shown again at the next opening; nothing to tell.
    m_record.markSeen();
}
