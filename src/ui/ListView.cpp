/*
 * Wraps the common-controls report list view. The free Lv* helpers send list-view messages on a
 * raw HWND, and ListView creates a single-selection report window and forwards its row and cell
 * calls to them. In owner-data mode rows are not stored: SetRowCount and RemoveRow only change the
 * count, and FillCell answers LVN_GETDISPINFO through the cellText callback. HandleReflected turns
 * the control's WM_NOTIFY codes into the onSelChange, onDblClick, onColumnClick and onContextMenu
 * events.
 */
#include "ui/ListView.h"

#include <algorithm>

#include "ui/Form.h"

namespace kv::ui {

// ---- helpers ----

int LvInsertColumn(HWND lv, int index, const std::wstring& caption, int width) {
    // The index is both the insert position and the subitem the column shows; the result is the
    // new column's index, or -1 on failure.
    LVCOLUMNW c{};
    c.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
    c.pszText = const_cast<wchar_t*>(caption.c_str());
    c.cx = width;
    c.iSubItem = index;
    return static_cast<int>(SendMessageW(lv, LVM_INSERTCOLUMNW, index, reinterpret_cast<LPARAM>(&c)));
}

// Only the first cell and the row data go in here; the other cells are set with LvSetCell.
int LvInsertRow(HWND lv, int index, const std::wstring& firstCell, intptr_t data) {
    LVITEMW it{};
    it.mask = LVIF_TEXT | LVIF_PARAM;
    it.iItem = index;
    it.pszText = const_cast<wchar_t*>(firstCell.c_str());
    it.lParam = static_cast<LPARAM>(data);
    return static_cast<int>(SendMessageW(lv, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&it)));
}

void LvSetCell(HWND lv, int row, int col, const std::wstring& text) {
    LVITEMW it{};
    it.iSubItem = col;
    it.pszText = const_cast<wchar_t*>(text.c_str());
    SendMessageW(lv, LVM_SETITEMTEXTW, row, reinterpret_cast<LPARAM>(&it));
}

std::wstring LvGetCell(HWND lv, int row, int col) {
    std::wstring buf(512, L'\0');
    for (;;) {
        LVITEMW it{};
        it.iSubItem = col;
        it.pszText = buf.data();
        it.cchTextMax = static_cast<int>(buf.size());
        const auto n = static_cast<size_t>(SendMessageW(lv, LVM_GETITEMTEXTW, row, reinterpret_cast<LPARAM>(&it)));
        // The buffer starts at 512 characters and quadruples while the text fills it; a count
        // below size-1 proves nothing was cut. Example: a 600-character cell gives 511 into 512,
        // so the buffer becomes 2048 and the next call gives 600. The sizes run 512, 2048, 8192,
        // 32768, 131072, and at 131072 the text is returned as it came.
        if (n + 1 < buf.size() || buf.size() >= 65536) {
            buf.resize(n);
            return buf;
        }
        buf.resize(buf.size() * 4);
    }
}

intptr_t LvGetData(HWND lv, int row) {
    LVITEMW it{};
    it.mask = LVIF_PARAM;
    it.iItem = row;
    // A failed LVM_GETITEM, such as for a missing row, gives 0, the same as data stored as 0.
    if (!SendMessageW(lv, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&it))) return 0;
    return static_cast<intptr_t>(it.lParam);
}

void LvSetData(HWND lv, int row, intptr_t data) {
    LVITEMW it{};
    it.mask = LVIF_PARAM;
    it.iItem = row;
    it.lParam = static_cast<LPARAM>(data);
    SendMessageW(lv, LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&it));
}

int LvRowCount(HWND lv) {
    return static_cast<int>(SendMessageW(lv, LVM_GETITEMCOUNT, 0, 0));
}
bool LvDeleteRow(HWND lv, int row) {
    return SendMessageW(lv, LVM_DELETEITEM, row, 0) != FALSE;
}
void LvClear(HWND lv) {
    SendMessageW(lv, LVM_DELETEALLITEMS, 0, 0);
}

int LvSelectedIndex(HWND lv) {
    return static_cast<int>(SendMessageW(lv, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
}

// Clears selection and focus on every row (index -1), then selects, focuses and scrolls to the
// row; a negative row only clears.
void LvSelect(HWND lv, int row) {
    LVITEMW it{};
    it.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    it.state = 0;
    SendMessageW(lv, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&it));
    if (row < 0) return;
    it.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageW(lv, LVM_SETITEMSTATE, row, reinterpret_cast<LPARAM>(&it));
    SendMessageW(lv, LVM_ENSUREVISIBLE, row, FALSE);
}

// ---- ListView ----

ListView::ListView(Container* parent) : Control(parent, L"TListView") {}

ListView* ListView::Create(const ListViewCreateArgs& a) {
    auto* l = a.parent->OwnerForm()->Adopt(std::make_unique<ListView>(a.parent));
    l->Control::SetFont(a.font);
    l->ApplyArgs(a);
    l->CreateChildWindow(
        WC_LISTVIEWW, L"",
        WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | (a.ownerData ? LVS_OWNERDATA : 0),
        WS_EX_CLIENTEDGE);
    // wParam is the mask and lParam the values, so only these three extended styles are touched.
    DWORD ex = LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER | (a.gridLines ? LVS_EX_GRIDLINES : 0);
    SendMessageW(l->Hwnd(), LVM_SETEXTENDEDLISTVIEWSTYLE, ex, ex);
    for (const auto& c : a.columns) l->AddColumn(c.caption, c.width);
    return l;
}

void ListView::AddColumn(const std::wstring& caption, int width) {
    LvInsertColumn(Hwnd(), ColumnCount(), caption, width);
}

int ListView::ColumnCount() const {
    HWND header = reinterpret_cast<HWND>(SendMessageW(Hwnd(), LVM_GETHEADER, 0, 0));
    return header ? static_cast<int>(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0)) : 0;
}

int ListView::RowCount() const {
    return LvRowCount(Hwnd());
}

int ListView::InsertRow(int index, const std::wstring& firstCell, intptr_t data) {
    return LvInsertRow(Hwnd(), index, firstCell, data);
}

int ListView::AppendRow(const std::wstring& firstCell, intptr_t data) {
    return LvInsertRow(Hwnd(), RowCount(), firstCell, data);
}

void ListView::SetCell(int row, int col, const std::wstring& text) {
    LvSetCell(Hwnd(), row, col, text);
}
std::wstring ListView::Cell(int row, int col) const {
    return LvGetCell(Hwnd(), row, col);
}
intptr_t ListView::RowData(int row) const {
    return LvGetData(Hwnd(), row);
}
void ListView::SetRowData(int row, intptr_t data) {
    LvSetData(Hwnd(), row, data);
}
void ListView::DeleteRow(int row) {
    LvDeleteRow(Hwnd(), row);
}
void ListView::Clear() {
    LvClear(Hwnd());
}
int ListView::SelectedIndex() const {
    return LvSelectedIndex(Hwnd());
}
void ListView::Select(int row) {
    LvSelect(Hwnd(), row);
}

// Sets the owner-data row count without invalidating everything or scrolling; a negative count
// becomes 0.
void ListView::SetRowCount(int count) {
    SendMessageW(Hwnd(), LVM_SETITEMCOUNT, static_cast<WPARAM>(count < 0 ? 0 : count),
                 LVSICF_NOINVALIDATEALL | LVSICF_NOSCROLL);
}

// Drops one row of an owner-data list by shrinking the count, then repaints so every cell is asked
// of cellText again. Out-of-range rows do nothing. Example: ten rows with row 7 selected,
// RemoveRow(3) leaves nine rows with row 6 selected; had row 3 been selected, nothing stays
// selected.
void ListView::RemoveRow(int row) {
    const int count = RowCount();
    if (row < 0 || row >= count) return;
    const int selected = SelectedIndex();
    SendMessageW(Hwnd(), LVM_SETITEMCOUNT, static_cast<WPARAM>(count - 1), LVSICF_NOSCROLL);
    // The control keeps selection by position: move it with its row, or drop it with it.
    LVITEMW it{};
    it.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageW(Hwnd(), LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&it));
    if (selected > row) {
        it.state = LVIS_SELECTED | LVIS_FOCUSED;
        SendMessageW(Hwnd(), LVM_SETITEMSTATE, static_cast<WPARAM>(selected - 1), reinterpret_cast<LPARAM>(&it));
    }
    InvalidateRect(Hwnd(), nullptr, TRUE);
}

// Clears both sort flags on every header item, then sets one on the given column; a column out of
// range leaves no arrow.
void ListView::ShowSortArrow(int column, bool descending) {
    HWND header = reinterpret_cast<HWND>(SendMessageW(Hwnd(), LVM_GETHEADER, 0, 0));
    if (!header) return;
    const int count = static_cast<int>(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        HDITEMW item{};
        item.mask = HDI_FORMAT;
        if (!SendMessageW(header, HDM_GETITEMW, i, reinterpret_cast<LPARAM>(&item))) continue;
        item.fmt &= ~(HDF_SORTUP | HDF_SORTDOWN);
        if (i == column) item.fmt |= descending ? HDF_SORTDOWN : HDF_SORTUP;
        SendMessageW(header, HDM_SETITEMW, i, reinterpret_cast<LPARAM>(&item));
    }
}

void ListView::RedrawRows(int first, int last) {
    SendMessageW(Hwnd(), LVM_REDRAWITEMS, first, last);
}

// Only text requests with a usable buffer are answered, and the cell is cut to cchTextMax-1
// characters and terminated. Example: cchTextMax 5 and the cell "abcdefg" give "abcd". Without
// cellText, or for a negative row, the cell comes back empty.
void ListView::FillCell(NMLVDISPINFOW& info) {
    LVITEMW& item = info.item;
    if (!(item.mask & LVIF_TEXT) || !item.pszText || item.cchTextMax <= 0) return;
    cellBuf_.clear();
    if (cellText && item.iItem >= 0) cellText(item.iItem, item.iSubItem, cellBuf_);
    // Into the caller's buffer: it may belong to another program's LVM_GETITEMTEXT.
    const size_t n = std::min(cellBuf_.size(), static_cast<size_t>(item.cchTextMax - 1));
    std::copy_n(cellBuf_.data(), n, item.pszText);
    item.pszText[n] = L'\0';
}

bool ListView::HandleReflected(UINT msg, WPARAM, LPARAM lp, LRESULT& result) {
    if (msg != WM_NOTIFY) return false;
    auto* hdr = reinterpret_cast<NMHDR*>(lp);
    if (hdr->code == LVN_GETDISPINFOW) {
        FillCell(*reinterpret_cast<NMLVDISPINFOW*>(lp));
    } else if (hdr->code == LVN_ITEMCHANGED) {
        auto* nm = reinterpret_cast<NMLISTVIEW*>(lp);
        // Only a change in the selected bit raises onSelChange; focus-only state changes do not.
        if ((nm->uChanged & LVIF_STATE) && ((nm->uOldState ^ nm->uNewState) & LVIS_SELECTED) && onSelChange)
            onSelChange(this);
    } else if (hdr->code == NM_DBLCLK) {
        if (onDblClick) onDblClick(this);
    } else if (hdr->code == LVN_COLUMNCLICK) {
        if (onColumnClick) onColumnClick(reinterpret_cast<NMLISTVIEW*>(lp)->iSubItem);
    } else if (hdr->code == NM_RCLICK) {
        // The control selects the row under a right click itself; the menu comes for that row.
        POINT pt;
        if (onContextMenu && GetCursorPos(&pt)) onContextMenu(pt);
    } else {
        return false;
    }
    // Each handled code returns 0; other codes return false and are left to the caller.
    result = 0;
    return true;
}

}  // namespace kv::ui
