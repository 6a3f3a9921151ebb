#pragma once
// A list box of the forms: an ordered, unsorted list of entries kept as ANSI
// code page bytes and shown converted, one item selectable at a time, with a
// fixed item height. The entries live in one vector that the view reads only
// for the rows it draws, so a list of a million entries loads and shows in
// linear time; the bytes go out again exactly as they came in, also where
// the code page cannot show them.

#include <QListView>

#include <filesystem>
#include <string>
#include <vector>

class ListBoxModel;

class ListBox : public QListView {
    Q_OBJECT
    Q_PROPERTY(int itemHeight READ itemHeight WRITE setItemHeight)
public:
    explicit ListBox(QWidget* parent = nullptr);
    ~ListBox() override;

    int count() const;
    const std::vector<std::string>& items() const;
    // Item i whole, converted. A row shows only the start of a long one: as
    // much as the box could ever show, never megabytes.
    QString text(int i) const;

    void setItems(std::vector<std::string> items);
    // Replaces the items with the lines of an ANSI text file, as StringList
    // reads them; on failure throws FileError and keeps the items.
    void loadFromFile(const std::filesystem::path& path);
    void addItem(std::string item);
    // Deletes item i and leaves nothing selected; an index out of range (-1
    // with nothing selected) deletes nothing.
    void deleteItem(int i);
    void clear();

    // The selected item, or -1.
    int itemIndex() const;
    void setItemIndex(int i);

    int itemHeight() const { return m_itemHeight; }
    void setItemHeight(int height);

private:
    ListBoxModel* m_model;
    int m_itemHeight = 13;
};
