#include "ui/frmLog.h"

#include "common/MessageBoxes.h"
#include "common/Module1.h"
#include "common/ProgramFolder.h"
#include "common/StringTable.h"
#include "records/LogListModel.h"
#include "ui/CenterForm.h"
#include "ui/LogLineDelegate.h"
#include "ui/Twips.h"

#include <QFile>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>

namespace {

// Rows laid out per pass of the event loop: the first paint waits for one pass, and a pass
// of this many takes about a millisecond.
constexpr int kLayoutBatch = 20'000;

// The design, in twips: the window opens at this size, and what it gains goes to the list.
constexpr int kDesignWidth = 5355;
constexpr int kDesignHeight = 5220;
const QRect kListPlace = twRect(30, 30, 5265, 4140);
const QRect kClearPlace = twRect(1140, 4440, 1455, 480);
const QRect kCancelPlace = twRect(3060, 4440, 1455, 480);

} // namespace

frmLog::frmLog(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("frmLog"));
    setAttribute(Qt::WA_DeleteOnClose);
    // Records longer than the list is wide are read in a wider window or in their tooltip.
    resize(tw(kDesignWidth), tw(kDesignHeight));
    setMinimumSize(size());

    // Design captions are Chinese; English replaces them for the English interface.
    setWindowTitle(QStringLiteral("事件记录"));

    m_model = new LogListModel(this);
    m_list = new QListView(this);
    m_list->setObjectName(QStringLiteral("List1"));
    m_list->setGeometry(kListPlace);
    // A log of a million lines: let the view size one row and trust the rest.
    m_list->setUniformItemSizes(true);
    // Laying a million rows out takes longer than reading them: the first rows show at
    // once, the rest are laid out in batches while the window is already on screen.
    m_list->setLayoutMode(QListView::Batched);
    m_list->setBatchSize(kLayoutBatch);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setItemDelegate(new LogLineDelegate(m_list));
    m_list->setModel(m_model);

    m_clear = new QPushButton(QStringLiteral("清空(&C)"), this);
    m_clear->setObjectName(QStringLiteral("cmdClear"));
    m_clear->setGeometry(kClearPlace);
    m_cancel = new QPushButton(QStringLiteral("离开(&E)"), this);
    m_cancel->setObjectName(QStringLiteral("cmdCancel"));
    m_cancel->setGeometry(kCancelPlace);

    // Enter leaves the log: deleting it is never what a stray key press does.
    m_clear->setAutoDefault(false);
    m_cancel->setDefault(true);

    connect(m_clear, &QPushButton::clicked, this, &frmLog::cmdClearClick);
    // Esc already closes a dialog through reject().
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::close);

    CenterForm(this);
    if (module1().LanguageOffset == 0) {
        setWindowTitle(QStringLiteral("Log File"));
        m_clear->setText(QStringLiteral("&Clear"));
        m_cancel->setText(QStringLiteral("&Exit"));
    }
    m_model->load(programFile(QStringLiteral("System.log")));

    // The newest record is the one looked for: the list opens at its end and stays there while
    // a long log's rows are laid out in batches, until the user scrolls away from it.
    QScrollBar *bar = m_list->verticalScrollBar();
    connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int maximum) {
        if (m_followEnd)
            bar->setValue(maximum);
    });
    connect(bar, &QScrollBar::valueChanged, this,
            [this, bar](int value) { m_followEnd = value == bar->maximum(); });
    m_list->scrollToBottom();
}

void frmLog::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    // The buttons keep their distance from the foot and from the middle.
    const int wider = width() - tw(kDesignWidth);
    const int taller = height() - tw(kDesignHeight);
    m_list->setGeometry(kListPlace.adjusted(0, 0, wider, taller));
    m_clear->setGeometry(kClearPlace.translated(wider / 2, taller));
    m_cancel->setGeometry(kCancelPlace.translated(wider / 2, taller));
}

void frmLog::cmdClearClick()
{
    if (m_model->rowCount() == 0)
        return;
    const MessageBoxes::Answer answer =
        messageBoxes().show(MessageBoxes::Icon::Question, MessageBoxes::Buttons::YesNo,
                            LoadText(TextId::SureToClearLog), QStringLiteral("Kestrel Monitor"),
                            MessageBoxes::Answer::No);
    if (answer != MessageBoxes::Answer::Yes)
        return;
    // A file that cannot be deleted is left; the list is emptied all the same.
    QFile::remove(programFile(QStringLiteral("System.log")));
    m_model->clear();
}
