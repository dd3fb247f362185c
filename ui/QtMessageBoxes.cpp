/*
 * Translates the program's own message box request into a QMessageBox, runs it and translates the
 * button back into an Answer.
 */
#include "ui/QtMessageBoxes.h"

#include <QApplication>
#include <QMessageBox>

namespace {

QMessageBox::Icon toQt(MessageBoxes::Icon icon)
{
    switch (icon) {
    case MessageBoxes::Icon::Exclamation:
        return QMessageBox::Warning;
    case MessageBoxes::Icon::Question:
        return QMessageBox::Question;
    case MessageBoxes::Icon::Information:
        return QMessageBox::Information;
    case MessageBoxes::Icon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

} // namespace

MessageBoxes::Answer QtMessageBoxes::show(Icon icon, Buttons buttons, const QString &text,
                                          const QString &title, Answer defaultAnswer)
{
    // Before the main window exists (a second instance's message) the box has no owner.
    QWidget *owner = m_owner ? m_owner.data() : QApplication::activeWindow();
    // Any button set other than YesNo is shown with a single Ok button.
    const bool question = buttons == Buttons::YesNo;
    QMessageBox box(toQt(icon), title, text,
                    question ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok, owner);
    if (!question)
        box.setDefaultButton(QMessageBox::Ok);
    else
        box.setDefaultButton(defaultAnswer == Answer::No ? QMessageBox::No : QMessageBox::Yes);
    // Keeps Qt from reading markup into a text that contains angle brackets.
    box.setTextFormat(Qt::PlainText);
    const int chosen = box.exec();
    // An Ok box gives the same answer however it was closed.
    if (!question)
        return Answer::Ok;
    // Whatever is not an explicit Yes counts as No.
    return chosen == QMessageBox::Yes ? Answer::Yes : Answer::No;
}
