// Report-style list view ("TListView"): full-row select, single selection, read-only;
// each row carries a data value (a pointer or index) that follows it through inserts
// and deletes. The LvXxx free functions are the thin helpers underneath and work on any
// list view window.
//
// An owner-data list (ownerData) holds no rows: the control keeps only their number and the
// selection, and asks `cellText` for a cell whenever it draws one or anyone (another program
// too) reads it with LVM_GETITEMTEXT. Its start-up and scrolling cost the same for a hundred
// rows or a hundred thousand. Rows are changed with SetRowCount, RemoveRow and RedrawRows;
// InsertRow, SetCell and row data do not apply.
#pragma once

#include <windows.h>

#include <commctrl.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ui/Control.h"

namespace kv::ui {

struct ListColumn {
    std::wstring caption;
    int width = 80;
};

struct ListViewCreateArgs : CreateArgs {
    std::vector<ListColumn> columns;
    Font font = DefaultFont();
    bool gridLines = false;
    bool ownerData = false;
};

// Fills `text` with the cell (row, col) of an owner-data list.
using CellTextFn = std::function<void(int row, int col, std::wstring& text)>;

class ListView : public Control {
public:
    static ListView* Create(const ListViewCreateArgs& args);
    explicit ListView(Container* parent);

    void AddColumn(const std::wstring& caption, int width);
    int ColumnCount() const;

    int RowCount() const;
    // Inserts a row before `index` (index >= RowCount appends); returns its index.
    int InsertRow(int index, const std::wstring& firstCell, intptr_t data = 0);
    int AppendRow(const std::wstring& firstCell, intptr_t data = 0);
    void SetCell(int row, int col, const std::wstring& text);
    std::wstring Cell(int row, int col) const;
    intptr_t RowData(int row) const;
    void SetRowData(int row, intptr_t data);
    template <typename T>
    T* RowPtr(int row) const {
        return reinterpret_cast<T*>(RowData(row));
    }
    void DeleteRow(int row);
    void Clear();
    int SelectedIndex() const;  // -1 when none
    void Select(int row);       // -1 clears the selection

    // Owner-data lists.
    CellTextFn cellText;
    // Rows 0..count-1; the view keeps its place and redraws only rows that came into sight.
    void SetRowCount(int count);
    // Row `row` is gone: the rows below move up, and the selection stays on its row.
    void RemoveRow(int row);
    void RedrawRows(int first, int last);

    NotifyEvent onSelChange;
    NotifyEvent onDblClick;
    // A click on a column's header.
    std::function<void(int column)> onColumnClick;
    // A right-button click on the list (the row under it is selected first); the point is the
    // cursor's on the screen.
    std::function<void(POINT screen)> onContextMenu;
    // The header's sort arrow on one column (none: -1).
    void ShowSortArrow(int column, bool descending);
    bool HandleReflected(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) override;

private:
    void FillCell(NMLVDISPINFOW& info);
    std::wstring cellBuf_;
};

int LvInsertColumn(HWND lv, int index, const std::wstring& caption, int width);
int LvInsertRow(HWND lv, int index, const std::wstring& firstCell, intptr_t data);
void LvSetCell(HWND lv, int row, int col, const std::wstring& text);
std::wstring LvGetCell(HWND lv, int row, int col);
intptr_t LvGetData(HWND lv, int row);
void LvSetData(HWND lv, int row, intptr_t data);
int LvRowCount(HWND lv);
bool LvDeleteRow(HWND lv, int row);
void LvClear(HWND lv);
int LvSelectedIndex(HWND lv);
void LvSelect(HWND lv, int row);

}  // namespace kv::ui
