#pragma once

#include <QHashFunctions>
#include <QString>

#include <array>

// The name of one control of a window, as the registry spells it. A distinct type
// so that a misspelt string cannot reach the control model.
class ControlName
{
public:
    explicit ControlName(const char *latin1) : ControlName(QString(QLatin1String(latin1))) {}
    explicit ControlName(QString name) : m_name(std::move(name)), m_hash(qHash(m_name, 0)) {}

    const QString &toString() const { return m_name; }
    // Worked out once: a decoded reply looks up dozens of names.
    size_t hash() const { return m_hash; }
    friend bool operator==(const ControlName &a, const ControlName &b)
    {
        return a.m_hash == b.m_hash && a.m_name == b.m_name;
    }

private:
    QString m_name;
    size_t m_hash;
};

inline size_t qHash(const ControlName &name, size_t seed = 0)
{
    return name.hash() ^ seed;
}

// The name of element `index` of a control array: "Label2(3)".
inline QString arrayName(const char *array, int index)
{
    return QStringLiteral("%1(%2)").arg(QLatin1String(array)).arg(index);
}

// A control array such as Label2(0..5), indexed as the window indexes it.
template <int First, int Last> class ControlArray
{
public:
    static constexpr int first = First;
    static constexpr int last = Last;
    static constexpr int size = Last - First + 1;

    explicit ControlArray(const char *array)
        : m_names(makeNames(array, std::make_integer_sequence<int, size>{}))
    {
    }

    const ControlName &operator[](int index) const
    {
        Q_ASSERT(index >= First && index <= Last);
        return m_names[std::size_t(index - First)];
    }
    auto begin() const { return m_names.begin(); }
    auto end() const { return m_names.end(); }

private:
    template <int... I>
    static std::array<ControlName, size> makeNames(const char *array,
                                                   std::integer_sequence<int, I...>)
    {
        return {ControlName(arrayName(array, First + I))...};
    }

    std::array<ControlName, size> m_names;
};
