// Report-style list view ("TListView"): full-row select, single selection, read-only;
// each row carries a data value (a pointer or index) that follows it through inserts
// and deletes. The LvXxx free functions are the thin helpers underneath and work on any
// list view window.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <cstdint>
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
};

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
    T* RowPtr(int row) const { return reinterpret_cast<T*>(RowData(row)); }
    void DeleteRow(int row);
    void Clear();
    int SelectedIndex() const;  // -1 when none
    void Select(int row);       // -1 clears the selection

    NotifyEvent onSelChange;
    NotifyEvent onDblClick;
    bool HandleReflected(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) override;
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
