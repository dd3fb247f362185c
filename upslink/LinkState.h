#pragma once

#include <QObject>
#include <QString>

// Where the readings come from, as the port line shows it.
struct LinkSource
{
    enum class Kind
    {
        NotOpened,     // before the load opens the line
        SerialPort,    // COM `comPort` is open
        NutServer,     // following `nutName` ("myups@nas.local")
        NoPortUsable,  // the search found none of COM1 to COM4 free
        PortNotUsable, // the configured port does not open
    };
    Kind kind = Kind::NotOpened;
    int comPort = 0;
    QString nutName;

    friend bool operator==(const LinkSource &, const LinkSource &) = default;
};

// Whether the UPS answers: the link supervision alone writes it, and the link indicator is
// drawn from it.
class LinkState : public QObject
{
    Q_OBJECT
public:
    enum class Link
    {
        Searching, // no status reply decoded since the load
        Connected, // the last polls were answered
        Lost,      // polls went unanswered
    };
    Q_ENUM(Link)

    using QObject::QObject;

    Link link() const { return m_link; }
    const LinkSource &source() const { return m_source; }

    void setLink(Link link);
    void setSource(const LinkSource &source);
    // As at the window's load: searching, nothing opened.
    void reset();

signals:
    // Each time the supervision decides, changed or not: a caption written over the indicator
    // (a change of language) is drawn over again at the next reply.
    void linkUpdated(LinkState::Link link);
    void linkChanged(LinkState::Link now, LinkState::Link before);
    void sourceChanged(const LinkSource &source);

private:
    Link m_link = Link::Searching;
    LinkSource m_source;
};
