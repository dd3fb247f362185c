#pragma once

#include "common/MessageBoxes.h"

#include <QPointer>
#include <QWidget>

// Message boxes shown with QMessageBox, modal over the main window.
class QtMessageBoxes final : public MessageBoxes
{
public:
    explicit QtMessageBoxes(QWidget *owner = nullptr) : m_owner(owner) {}

    void setOwner(QWidget *owner) { m_owner = owner; }
    using MessageBoxes::show;
    Answer show(Icon icon, Buttons buttons, const QString &text, const QString &title,
                Answer defaultAnswer) override;

private:
    QPointer<QWidget> m_owner;
};
