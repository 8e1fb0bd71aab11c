#pragma once

#include <QList>
#include <QMetaType>
#include <QVector>

#include <initializer_list>
#include <iterator>
#include <utility>

// The ImapFlag bits of a folder's messages by UID, in ascending UIDs: what a flags fetch
// answers and a poll merges into the rows. One array rather than a tree: a fetch appends in
// the server's ascending order, the merge walks it once, and it is freed in one piece by
// whichever thread lets it go last (a tree of 25,000 nodes took 0.6 ms to free, and longer
// from another thread than the one that built it). Implicitly shared, as Qt's containers.
class UidFlags
{
public:
    struct Entry
    {
        uint uid;
        int flags;
        bool operator==(const Entry &other) const { return uid == other.uid && flags == other.flags; }
    };

    // Walks the entries as a QMap's iterators do: key() is the UID, value() and * the flags.
    template <typename EntryType, typename Value>
    class Iterator
    {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = int;
        using difference_type = std::ptrdiff_t;
        using pointer = Value *;
        using reference = Value &;

        Iterator() = default;
        explicit Iterator(EntryType *entry) : m_entry(entry) {}
        // A mutable iterator converts to a const one.
        template <typename E, typename V>
        Iterator(const Iterator<E, V> &other) : m_entry(other.entry()) {}

        uint key() const { return m_entry->uid; }
        Value &value() const { return m_entry->flags; }
        Value &operator*() const { return m_entry->flags; }
        Iterator &operator++() { ++m_entry; return *this; }
        Iterator operator++(int) { return Iterator(m_entry++); }
        Iterator &operator--() { --m_entry; return *this; }
        Iterator operator--(int) { return Iterator(m_entry--); }
        Iterator &operator+=(difference_type n) { m_entry += n; return *this; }
        Iterator operator+(difference_type n) const { return Iterator(m_entry + n); }
        Iterator operator-(difference_type n) const { return Iterator(m_entry - n); }
        difference_type operator-(const Iterator &other) const { return m_entry - other.m_entry; }
        bool operator==(const Iterator &other) const { return m_entry == other.m_entry; }
        bool operator!=(const Iterator &other) const { return m_entry != other.m_entry; }
        bool operator<(const Iterator &other) const { return m_entry < other.m_entry; }
        EntryType *entry() const { return m_entry; }

    private:
        EntryType *m_entry = nullptr;
    };
    using iterator = Iterator<Entry, int>;
    using const_iterator = Iterator<const Entry, const int>;

    UidFlags() = default;
    UidFlags(std::initializer_list<std::pair<uint, int>> entries);

    // Sets the flags of uid. In ascending order, as servers answer, it appends in constant
    // time; a UID out of order goes to its place.
    void insert(uint uid, int flags);
    // Removes uid's entry, if any; returns how many went (0 or 1).
    int remove(uint uid);

    bool isEmpty() const { return m_entries.isEmpty(); }
    int size() const { return m_entries.size(); }
    // The highest UID; the set must not be empty.
    uint lastKey() const { return m_entries.constLast().uid; }
    bool contains(uint uid) const { return constFind(uid) != constEnd(); }
    QList<uint> keys() const;
    // The flags of uid, or fallback when it is not here.
    int value(uint uid, int fallback = 0) const;
    const_iterator constFind(uint uid) const;
    // The first entry at or above uid, and the first above it.
    const_iterator lowerBound(uint uid) const;
    const_iterator upperBound(uint uid) const;

    iterator begin() { return iterator(m_entries.data()); }
    iterator end() { return iterator(m_entries.data() + m_entries.size()); }
    const_iterator begin() const { return constBegin(); }
    const_iterator end() const { return constEnd(); }
    const_iterator constBegin() const { return const_iterator(m_entries.constData()); }
    const_iterator constEnd() const { return const_iterator(m_entries.constData() + m_entries.size()); }

    bool operator==(const UidFlags &other) const { return m_entries == other.m_entries; }
    bool operator!=(const UidFlags &other) const { return !(*this == other); }

private:
    QVector<Entry> m_entries;
};

Q_DECLARE_TYPEINFO(UidFlags::Entry, Q_PRIMITIVE_TYPE);
Q_DECLARE_METATYPE(UidFlags)
