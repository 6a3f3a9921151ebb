#include "platform/listbox.h"

#include "platform/codepage.h"
#include "platform/textfile.h"

#include <QAbstractListModel>
#include <QSize>

namespace {

// What a row shows of an entry: far more than the widest list box has room
// for, and little enough that drawing it costs nothing. The view elides
// every row it paints, and eliding lays out the whole text: an entry of
// megabytes (a watchlist file may hold one) would freeze the window for
// seconds on each paint.
constexpr std::size_t kShownUnits = 300;

}  // namespace

class ListBoxModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    std::vector<std::string> items;
    int itemHeight = 13;

    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(items.size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= rowCount()) return {};
        switch (role) {
            case Qt::DisplayRole:
                return shownText(index.row());
            case Qt::SizeHintRole:
                return QSize(1, itemHeight);
            default:
                return {};
        }
    }
    QString text(int row) const {
        return QString::fromStdU16String(
            ansiCodePage().toUtf16(items[static_cast<std::size_t>(row)]));
    }
    // The entry's start, decoded only as far as a row can show it.
    QString shownText(int row) const {
        const std::string& item = items[static_cast<std::size_t>(row)];
        const CodePage& page = ansiCodePage();
        std::u16string out;
        for (std::size_t pos = 0; pos < item.size() && out.size() < kShownUnits;)
            pos += page.decodeNext(item, pos, out);
        return QString::fromStdU16String(out);
    }
    void append(std::string item) {
        const int row = rowCount();
        beginInsertRows({}, row, row);
        items.push_back(std::move(item));
        endInsertRows();
    }
    void remove(int row) {
        beginRemoveRows({}, row, row);
        items.erase(items.begin() + row);
        endRemoveRows();
    }
    void reset(std::vector<std::string> entries) {
        beginResetModel();
        items = std::move(entries);
        endResetModel();
    }
};

ListBox::ListBox(QWidget* parent) : QListView(parent), m_model(new ListBoxModel(this)) {
    setModel(m_model);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Every item has the same height: the view then measures one, not all.
    setUniformItemSizes(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

ListBox::~ListBox() = default;

int ListBox::count() const {
    return m_model->rowCount();
}

const std::vector<std::string>& ListBox::items() const {
    return m_model->items;
}

QString ListBox::text(int i) const {
    return m_model->text(i);
}

void ListBox::loadFromFile(const std::filesystem::path& path) {
    StringList lines;
    lines.LoadFromFile(path);
    setItems(std::move(lines.items()));
}

void ListBox::setItems(std::vector<std::string> items) {
    m_model->reset(std::move(items));
}

void ListBox::addItem(std::string item) {
    m_model->append(std::move(item));
}

void ListBox::deleteItem(int i) {
    if (i < 0 || i >= count()) return;
    m_model->remove(i);
    // The view moves the selection to the next item; a list box leaves none,
    // so pressing delete again does not take an entry nobody chose.
    selectionModel()->clearSelection();
}

void ListBox::clear() {
    m_model->reset({});
}

int ListBox::itemIndex() const {
    const QModelIndexList selected = selectionModel()->selectedIndexes();
    return selected.isEmpty() ? -1 : selected.front().row();
}

void ListBox::setItemIndex(int i) {
    if (i < 0 || i >= count()) {
        selectionModel()->clearSelection();
        return;
    }
    const QModelIndex index = m_model->index(i);
    selectionModel()->select(index, QItemSelectionModel::ClearAndSelect);
    setCurrentIndex(index);
}

void ListBox::setItemHeight(int height) {
    m_itemHeight = height;
    m_model->itemHeight = height;
    m_model->reset(std::move(m_model->items));
}
