// Case-blind lookups from one listing per folder, kept current by inotify.
#include "common/text/name_index.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <dirent.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QHash>

#include "common/text/byte_text.h"

namespace {

using NameKey = std::uint64_t;

constexpr std::size_t kMaxFolders = 16;
// What is known of a folder beyond its listing is dropped past these sizes: a listing is cheaper
// than following a folder that churns through names.
constexpr std::size_t kMaxChanges = 65536;
constexpr std::size_t kMaxUnsure = 4096;
constexpr uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF
                                | IN_ONLYDIR;
constexpr std::uint64_t kFnvOffset = 14695981039346656037ull;
constexpr std::uint64_t kFnvPrime = 1099511628211ull;

// FNV-1a over the case-folded UTF-16 units, folded one code point at a time as a case-blind
// compare does (QString::toCaseFolded would turn a lone surrogate, a byte kept from a name that
// is not UTF-8, into U+FFFD). Names that match without regard to case share a key; two that do
// not may too, rarely, which costs a listing and never a wrong answer.
NameKey keyOfName(QStringView name)
{
    std::uint64_t h = kFnvOffset;
    const auto feed = [&h](char16_t unit) {
        h ^= unit;
        h *= kFnvPrime;
    };
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        if (c.isHighSurrogate() && i + 1 < name.size() && name.at(i + 1).isLowSurrogate()) {
            const char32_t folded = QChar::toCaseFolded(QChar::surrogateToUcs4(c, name.at(++i)));
            feed(QChar::highSurrogate(folded));
            feed(QChar::lowSurrogate(folded));
        } else {
            feed(QChar::toCaseFolded(c.unicode()));
        }
    }
    return h;
}

// An ASCII name is folded byte by byte, without building a string: a listing of 100,000 names
// stays cheap. The key is the one its folded text would give.
NameKey keyOfEntry(const char* name)
{
    std::uint64_t h = kFnvOffset;
    for (const char* p = name; *p; ++p) {
        auto c = static_cast<unsigned char>(*p);
        if (c >= 0x80)
            return keyOfName(textFromBytes(name));
        if (c >= 'A' && c <= 'Z')
            c = static_cast<unsigned char>(c + ('a' - 'A'));
        h ^= c;
        h *= kFnvPrime;
    }
    return h;
}

bool dotEntry(const char* name)
{
    return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

QByteArray nativeFolder(const QString& folder)
{
    return bytesFromText(folder.isEmpty() ? QStringLiteral("/") : folder);
}

bool sameTime(const timespec& a, const timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

QStringList matching(const QStringList& entries, const QString& name)
{
    QStringList found;
    for (const QString& entry : entries)
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            found << entry;
    return found;
}

// The keys of one listing: open addressing with linear probing, built in one pass (a sort of
// 100,000 keys would cost more than the listing it serves).
class KeyCounts {
public:
    void reserve(std::size_t n) { m_pending.reserve(n); }
    void add(NameKey key) { m_pending.push_back(key); }
    void seal()
    {
        std::size_t size = 16;
        while (size < m_pending.size() * 2)
            size *= 2;
        m_slots.assign(size, 0);
        for (const NameKey key : m_pending) {
            std::size_t at = slot(key);
            while (m_slots[at] != 0)
                at = (at + 1) & (m_slots.size() - 1);
            m_slots[at] = stored(key);
        }
        m_pending = {};
    }
    int count(NameKey key) const
    {
        int n = 0;
        for (std::size_t at = slot(key); m_slots[at] != 0; at = (at + 1) & (m_slots.size() - 1))
            n += m_slots[at] == stored(key);
        return n;
    }

private:
    // 0 marks an empty slot.
    static NameKey stored(NameKey key) { return key == 0 ? 1 : key; }
    std::size_t slot(NameKey key) const { return static_cast<std::size_t>(stored(key) * kFnvPrime) & (m_slots.size() - 1); }

    std::vector<NameKey> m_pending;
    std::vector<NameKey> m_slots;
};

struct Folder {
    QString path;
    int watch = -1;
    dev_t device = 0;
    ino_t inode = 0;
    timespec modified{};
    bool changedSinceStamp = false;      // events seen since `modified` was taken
    KeyCounts listed;                    // keys of the entries listed
    QStringList hidden;                  // names that start with a dot, kept current
    std::unordered_map<NameKey, int> changes;  // entries come and gone since, per key
    std::unordered_set<NameKey> unsure;  // keys an event touched while a listing ran
    QHash<NameKey, QStringList> spellings;     // the entries of keys looked up, kept current
    std::uint64_t used = 0;

    int count(NameKey key) const
    {
        const auto change = changes.find(key);
        return listed.count(key) + (change == changes.end() ? 0 : change->second);
    }
};

class NameIndex {
public:
    NameIndex() : m_inotify(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}
    ~NameIndex()
    {
        if (m_inotify >= 0)
            ::close(m_inotify);
    }
    NameIndex(const NameIndex&) = delete;
    NameIndex& operator=(const NameIndex&) = delete;

    QStringList lookup(const QString& folder, const QString& name);
    QStringList hidden(const QString& folder);
    int listings() const { return m_listings.load(); }

private:
    void drain(const Folder* justListed);
    void applyEvent(const inotify_event& event, const Folder* justListed);
    Folder* current(const QString& folder);
    Folder* build(const QString& folder);
    void drop(Folder* folder);
    bool alive(const Folder* folder) const;
    // Every entry with `key`, from a new listing; false when the folder cannot be read.
    bool listKey(const QString& folder, NameKey key, QStringList* entries);

    std::mutex m_mutex;
    int m_inotify = -1;
    std::vector<std::unique_ptr<Folder>> m_folders;
    std::uint64_t m_uses = 0;
    std::atomic<int> m_listings{0};
};

NameIndex& index()
{
    // Never destroyed: a lookup from another object's destructor at exit still finds it whole.
    static NameIndex* const instance = new NameIndex;
    return *instance;
}

QStringList NameIndex::lookup(const QString& folder, const QString& name)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    const NameKey key = keyOfName(name);
    Folder* f = m_inotify >= 0 ? current(folder) : nullptr;
    if (f && !f->unsure.count(key)) {
        if (f->count(key) <= 0)
            return {};
        const auto known = f->spellings.constFind(key);
        if (known != f->spellings.constEnd())
            return matching(*known, name);
    }
    // Settled by the listing below unless something touches the key while it runs.
    if (f)
        f->unsure.erase(key);
    QStringList entries;
    if (!listKey(folder, key, &entries)) {
        if (f)
            f->unsure.insert(key);
        return {};
    }
    if (f) {
        // Whatever came while the folder was listed leaves its keys unsure; this one included.
        drain(f);
        if (alive(f) && !f->unsure.count(key)) {
            f->changes[key] = static_cast<int>(entries.size()) - f->listed.count(key);
            f->spellings.insert(key, entries);
        }
    }
    return matching(entries, name);
}

QStringList NameIndex::hidden(const QString& folder)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (const Folder* f = m_inotify >= 0 ? current(folder) : nullptr)
        return f->hidden;
    QStringList names;
    DIR* dir = ::opendir(nativeFolder(folder).constData());
    if (!dir)
        return names;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.' && !dotEntry(entry->d_name))
            names << textFromBytes(entry->d_name);
    }
    ::closedir(dir);
    ++m_listings;
    return names;
}

Folder* NameIndex::current(const QString& folder)
{
    drain(nullptr);
    struct stat st {};
    const bool known = ::stat(nativeFolder(folder).constData(), &st) == 0;
    auto it = std::find_if(m_folders.begin(), m_folders.end(), [&](const auto& f) { return f->path == folder; });
    Folder* f = it == m_folders.end() ? nullptr : it->get();
    if (f && (!known || st.st_dev != f->device || st.st_ino != f->inode)) {
        drop(f);
        f = nullptr;
    }
    if (f && !sameTime(st.st_mtim, f->modified)) {
        // The time stamp moved: fine when events came meanwhile, else the change happened where
        // inotify does not look (another host's write to a network folder).
        if (f->changedSinceStamp) {
            f->modified = st.st_mtim;
            f->changedSinceStamp = false;
        } else {
            drop(f);
            f = nullptr;
        }
    }
    if (!f && known)
        f = build(folder);
    if (f)
        f->used = ++m_uses;
    return f;
}

Folder* NameIndex::build(const QString& folder)
{
    const QByteArray native = nativeFolder(folder);
    // Watched before it is listed, so no change falls between the two.
    const int watch = ::inotify_add_watch(m_inotify, native.constData(), kWatchMask);
    if (watch < 0)
        return nullptr;
    DIR* dir = ::opendir(native.constData());
    struct stat st {};
    if (!dir || ::fstat(::dirfd(dir), &st) != 0) {
        if (dir)
            ::closedir(dir);
        if (std::none_of(m_folders.begin(), m_folders.end(), [&](const auto& f) { return f->watch == watch; }))
            ::inotify_rm_watch(m_inotify, watch);
        return nullptr;
    }
    if (m_folders.size() >= kMaxFolders)
        drop(std::min_element(m_folders.begin(), m_folders.end(), [](const auto& a, const auto& b) {
                 return a->used < b->used;
             })->get());
    auto f = std::make_unique<Folder>();
    f->path = folder;
    f->watch = watch;
    f->device = st.st_dev;
    f->inode = st.st_ino;
    f->modified = st.st_mtim;
    while (const dirent* entry = ::readdir(dir)) {
        if (dotEntry(entry->d_name))
            continue;
        f->listed.add(keyOfEntry(entry->d_name));
        if (entry->d_name[0] == '.')
            f->hidden << textFromBytes(entry->d_name);
    }
    ::closedir(dir);
    ++m_listings;
    f->listed.seal();
    Folder* built = f.get();
    m_folders.push_back(std::move(f));
    drain(built);
    return alive(built) ? built : nullptr;
}

bool NameIndex::listKey(const QString& folder, NameKey key, QStringList* entries)
{
    DIR* dir = ::opendir(nativeFolder(folder).constData());
    if (!dir)
        return false;
    while (const dirent* entry = ::readdir(dir)) {
        if (!dotEntry(entry->d_name) && keyOfEntry(entry->d_name) == key)
            *entries << textFromBytes(entry->d_name);
    }
    ::closedir(dir);
    ++m_listings;
    return true;
}

void NameIndex::drain(const Folder* justListed)
{
    alignas(inotify_event) char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(m_inotify, buffer, sizeof buffer);
        if (n <= 0)
            return;
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            applyEvent(*event, justListed);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
}

void NameIndex::applyEvent(const inotify_event& event, const Folder* justListed)
{
    if (event.mask & IN_Q_OVERFLOW) {
        while (!m_folders.empty())
            drop(m_folders.back().get());
        return;
    }
    // One folder reached by two paths shares one watch: each of them learns of the event.
    std::vector<Folder*> concerned;
    for (const auto& f : m_folders)
        if (f->watch == event.wd)
            concerned.push_back(f.get());
    for (Folder* f : concerned) {
        if (event.mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) {
            drop(f);
            continue;
        }
        if (event.len == 0)
            continue;
        f->changedSinceStamp = true;
        if (event.name[0] == '.') {
            // Exact names: applying the events in order gives the folder as it is, whatever
            // the listing saw of them.
            const QString entry = textFromBytes(QByteArrayView(event.name, qstrlen(event.name)));
            f->hidden.removeAll(entry);
            if (event.mask & (IN_CREATE | IN_MOVED_TO))
                f->hidden << entry;
        }
        const NameKey key = keyOfEntry(event.name);
        if (f == justListed || f->unsure.count(key)) {
            f->unsure.insert(key);
            f->spellings.remove(key);
        } else {
            const bool came = event.mask & (IN_CREATE | IN_MOVED_TO);
            if (!came && f->count(key) <= 0) {
                // Gone without having been known: the listing and this event crossed.
                f->unsure.insert(key);
            } else {
                int& change = f->changes[key];
                change += came ? 1 : -1;
                if (change == 0)
                    f->changes.erase(key);
            }
            const auto known = f->spellings.find(key);
            if (known != f->spellings.end()) {
                const QString entry = textFromBytes(QByteArrayView(event.name, qstrlen(event.name)));
                known->removeAll(entry);
                if (came)
                    known->append(entry);
            }
        }
        if (f->changes.size() > kMaxChanges || f->unsure.size() > kMaxUnsure)
            drop(f);
    }
}

void NameIndex::drop(Folder* folder)
{
    const int watch = folder->watch;
    m_folders.erase(std::find_if(m_folders.begin(), m_folders.end(), [&](const auto& f) { return f.get() == folder; }));
    if (std::none_of(m_folders.begin(), m_folders.end(), [&](const auto& f) { return f->watch == watch; }))
        ::inotify_rm_watch(m_inotify, watch);
}

bool NameIndex::alive(const Folder* folder) const
{
    return std::any_of(m_folders.begin(), m_folders.end(), [&](const auto& f) { return f.get() == folder; });
}

}  // namespace

QStringList entriesNamedNoCase(const QString& folder, const QString& name)
{
    return index().lookup(folder, name);
}

QStringList hiddenEntries(const QString& folder)
{
    return index().hidden(folder);
}

int nameIndexListings()
{
    return index().listings();
}
