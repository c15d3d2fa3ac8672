#include "libs/compare/FileItem.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "libs/base/StrUtils.h"
#include "libs/compare/ItemTaskLink.h"
#include "libs/res/Res.h"
#include "libs/res/ResFormat.h"
#include "libs/utils/PathUtils.h"

// Eight 8-byte values, three pointers, four 32-bit and eight 1- or 2-byte fields: 112 bytes,
// which the allocator serves from a 128-byte chunk together with a short names block.
static_assert(sizeof(TFileItem) <= 112, "TFileItem grew: every byte counts a million times");

// ---------------------------------------------------------------------------------------------
// Actions

namespace {

struct TActionInfo {
  const char* Name;
  TFileItemActionCategory Category;
  TFileItemActionDirection Direction;
  const char* Both;  // adtBoth
  const char* Mark;  // adtMark
  const char* TextKey;  // adtText ("" = empty text; faSkip is decided by the comparison)
};

constexpr TActionInfo kActions[FileItemActionCount] = {
    {"faNone", fcSkip, fdNone, "", "", ""},
    {"faAddTarget", fcAdd, fdToTarget, "Add->", "->", "faAddTarget"},
    {"faUpdateTarget", fcUpdate, fdToTarget, "Update->", "->", "faUpdateTarget"},
    {"faDeleteTarget", fcDelete, fdToTarget, "Delete->", "->", "faDeleteTarget"},
    {"faAddSource", fcAdd, fdToSource, "<-Add", "<-", "faAddSource"},
    {"faUpdateSource", fcUpdate, fdToSource, "<-Update", "<-", "faUpdateSource"},
    {"faDeleteSource", fcDelete, fdToSource, "<-Delete", "<-", "faDeleteSource"},
    {"faSkip", fcSkip, fdNone, "<-Equal->", "=", nullptr},
    {"faRenameSource", fcRename, fdToSource, "<-Rename", "<-", "faRenameSource"},
    {"faRenameTarget", fcRename, fdToTarget, "Rename->", "->", "faRenameTarget"},
    {"faConflictUpdateSource", fcUpdate, fdToSource, "<-Conflict, Update", "<-*",
     "faConflictUpdateSource"},
    {"faConflictUpdateTarget", fcUpdate, fdToTarget, "Conflict, Update->", "*->",
     "faConflictUpdateTarget"},
    {"faConflictSkip", fcSkip, fdNone, "Conflict, Skip", "*", "faConflictSkip"},
    {"faSkipChangedTarget", fcSkip, fdNone, "Changed, Skip->", "", "faSkipChangedTarget"},
    {"faMoveSource", fcMove, fdNone, "", "", ""},
    {"faMoveTarget", fcMove, fdNone, "", "", ""},
};

const TActionInfo& InfoOf(TFileItemAction action) {
  // An out-of-range ordinal (a damaged stored value) reads as faNone.
  return static_cast<unsigned>(action) < FileItemActionCount ? kActions[action] : kActions[0];
}

}  // namespace

TFileItemActionCategory ActionCategoryOf(TFileItemAction action) { return InfoOf(action).Category; }
TFileItemActionDirection ActionDirectionOf(TFileItemAction action) {
  return InfoOf(action).Direction;
}
const char* FileItemActionName(TFileItemAction action) { return InfoOf(action).Name; }

// ---------------------------------------------------------------------------------------------
// Names block: one byte of flags, then the strings, each as a LEB128 length and its bytes:
// listed source, listed target (unless the same), current source, current target (each only
// when it differs from the listed one). "Listed" names are the identity; "current" ones are
// what name conversion made of them. A "full" name is a whole path rather than an entry name.

namespace {
enum : uint8_t {
  nbTargetSame = 1,
  nbCurSource = 2,
  nbCurTarget = 4,
  nbSourceFull = 8,
  nbTargetFull = 16,
  nbCurSourceFull = 32,
  nbCurTargetFull = 64,
};

size_t VarLen(size_t n) {
  size_t len = 1;
  while (n >= 0x80) {
    n >>= 7;
    ++len;
  }
  return len;
}
char* PutVar(char* p, size_t n) {
  while (n >= 0x80) {
    *p++ = static_cast<char>((n & 0x7F) | 0x80);
    n >>= 7;
  }
  *p++ = static_cast<char>(n);
  return p;
}
const char* GetVar(const char* p, size_t& n) {
  n = 0;
  unsigned shift = 0;
  for (;;) {
    const auto b = static_cast<unsigned char>(*p++);
    n |= static_cast<size_t>(b & 0x7F) << shift;
    if (!(b & 0x80)) return p;
    shift += 7;
  }
}
const char* GetStr(const char* p, std::string_view& s) {
  size_t n;
  p = GetVar(p, n);
  s = std::string_view(p, n);
  return p + n;
}
}  // namespace

struct TFileItem::TNames {
  std::string_view Src, Tgt;        // listed (identity)
  std::string_view CurSrc, CurTgt;  // current, when HasCur*
  bool SrcFull = false, TgtFull = false;
  bool HasCurSrc = false, HasCurTgt = false;
  bool CurSrcFull = false, CurTgtFull = false;

  std::string_view Own(bool target, bool identity) const {
    if (target) return identity || !HasCurTgt ? Tgt : CurTgt;
    return identity || !HasCurSrc ? Src : CurSrc;
  }
  bool Full(bool target, bool identity) const {
    if (target) return identity || !HasCurTgt ? TgtFull : CurTgtFull;
    return identity || !HasCurSrc ? SrcFull : CurSrcFull;
  }
};

TFileItem::TNames TFileItem::Names() const {
  TNames n;
  if (!FNames) return n;
  const uint8_t flags = static_cast<uint8_t>(FNames[0]);
  const char* p = FNames + 1;
  p = GetStr(p, n.Src);
  if (flags & nbTargetSame)
    n.Tgt = n.Src;
  else
    p = GetStr(p, n.Tgt);
  if (flags & nbCurSource) p = GetStr(p, n.CurSrc);
  if (flags & nbCurTarget) p = GetStr(p, n.CurTgt);
  n.SrcFull = flags & nbSourceFull;
  n.TgtFull = flags & nbTargetFull;
  n.HasCurSrc = flags & nbCurSource;
  n.HasCurTgt = flags & nbCurTarget;
  n.CurSrcFull = flags & nbCurSourceFull;
  n.CurTgtFull = flags & nbCurTargetFull;
  return n;
}

bool TFileItem::HasIdentityName(std::string_view name) const {
  const TNames n = Names();
  return !n.SrcFull && !n.TgtFull && n.Src == name && n.Tgt == name;
}

// Names(...).Full(target, identity) from the flags alone: walks up long parent chains
// read only this byte of every ancestor.
bool TFileItem::NameIsFull(bool target, bool identity) const {
  if (!FNames) return false;
  const uint8_t flags = static_cast<uint8_t>(FNames[0]);
  if (target) return identity || !(flags & nbCurTarget) ? flags & nbTargetFull : flags & nbCurTargetFull;
  return identity || !(flags & nbCurSource) ? flags & nbSourceFull : flags & nbCurSourceFull;
}

size_t TFileItem::BlockSize(const TNames& n) {
  auto str = [](std::string_view s) { return VarLen(s.size()) + s.size(); };
  size_t size = 1 + str(n.Src);
  if (!(n.Tgt == n.Src && n.TgtFull == n.SrcFull)) size += str(n.Tgt);
  if (n.HasCurSrc) size += str(n.CurSrc);
  if (n.HasCurTgt) size += str(n.CurTgt);
  return size;
}

void TFileItem::WriteBlock(char* block, const TNames& n) {
  uint8_t flags = 0;
  const bool same = n.Tgt == n.Src && n.TgtFull == n.SrcFull;
  if (same) flags |= nbTargetSame;
  if (n.HasCurSrc) flags |= nbCurSource | (n.CurSrcFull ? nbCurSourceFull : 0);
  if (n.HasCurTgt) flags |= nbCurTarget | (n.CurTgtFull ? nbCurTargetFull : 0);
  if (n.SrcFull) flags |= nbSourceFull;
  if (n.TgtFull) flags |= nbTargetFull;
  char* p = block;
  *p++ = static_cast<char>(flags);
  auto put = [&p](std::string_view s) {
    p = PutVar(p, s.size());
    if (!s.empty()) std::memcpy(p, s.data(), s.size());
    p += s.size();
  };
  put(n.Src);
  if (!same) put(n.Tgt);
  if (n.HasCurSrc) put(n.CurSrc);
  if (n.HasCurTgt) put(n.CurTgt);
}

void TFileItem::StoreNames(const TNames& names) {
  // The views in `names` may point into the old block: write the new one before freeing it.
  char* block = static_cast<char*>(std::malloc(BlockSize(names)));
  if (!block) throw std::bad_alloc();
  WriteBlock(block, names);
  if (FNames && !FNamesInline) std::free(FNames);
  FNames = block;
  FNamesInline = false;
}

// ---------------------------------------------------------------------------------------------
// Construction

TFileItem::TFileItem(TFileItem* AParent)
    : FIsDirectory(false), FHasParent(AParent != nullptr), FFrozen(false), FNamesInline(false),
      InSamePartition(false), Valid(true), InStep(false), FKindsDiffer(false) {
  if (AParent) FLink.Parent = AParent;
}

TFileItem::~TFileItem() {
  if (FNames && !FNamesInline) std::free(FNames);
  delete FErrorMsg;
}

void* TFileItem::operator new(size_t size) { return ::operator new(size); }
void* TFileItem::operator new(size_t size, TExtraBytes extra) {
  return ::operator new(size + extra.Count);
}
void TFileItem::operator delete(void* p) { ::operator delete(p); }
void TFileItem::operator delete(void* p, TExtraBytes /*extra*/) { ::operator delete(p); }

TFileItem* TFileItem::Create(TFileItem* AParent, std::string_view name) {
  return Create(AParent, name, name);
}

TFileItem* TFileItem::Create(TFileItem* AParent, std::string_view sourceName,
                             std::string_view targetName) {
  TNames n;
  n.Src = sourceName;
  n.Tgt = targetName;
  const size_t extra = BlockSize(n);
  TFileItem* item = new (TExtraBytes{extra}) TFileItem(AParent);
  item->FNames = reinterpret_cast<char*>(item) + sizeof(TFileItem);
  item->FNamesInline = true;
  WriteBlock(item->FNames, n);
  return item;
}

TFileItem* TFileItem::CreateRoot(TItemTaskLink* ATask, std::string_view sourceFolder,
                                 std::string_view targetFolder) {
  TFileItem* item = Create(nullptr, sourceFolder, targetFolder);
  item->FLink.Task = ATask;
  item->FIsDirectory = true;
  return item;
}

TItemTaskLink* TFileItem::Task() const {
  const TFileItem* p = this;
  while (p->FHasParent) p = p->FLink.Parent;
  return p->FLink.Task;
}

void TFileItem::SetTask(TItemTaskLink* ATask) {
  if (!FHasParent) FLink.Task = ATask;
}

// ---------------------------------------------------------------------------------------------
// Paths

namespace {

// The items of one path from its start (a parentless item or one holding a full path) down to
// the item itself, without allocating for ordinary depths.
class TChain {
 public:
  void Push(const TFileItem* item) {
    if (FCount < kFixed)
      FFixed[FCount] = item;
    else
      FMore.push_back(item);
    ++FCount;
  }
  size_t Count() const { return FCount; }
  // Empties the chain but keeps its storage (deep trees would otherwise allocate and free
  // a large block on every comparison).
  void Clear() {
    FCount = 0;
    FMore.clear();
  }
  // Index 0 is the start of the path.
  const TFileItem* FromStart(size_t i) const {
    const size_t k = FCount - 1 - i;
    return k < kFixed ? FFixed[k] : FMore[k - kFixed];
  }

 private:
  static constexpr size_t kFixed = 48;
  const TFileItem* FFixed[kFixed];
  std::vector<const TFileItem*> FMore;
  size_t FCount = 0;
};

}  // namespace

struct TItemPathWalker {
  static void Collect(const TFileItem* item, bool target, bool identity, TChain& chain) {
    for (const TFileItem* p = item; p; p = p->ParentItem()) {
      chain.Push(p);
      if (p->NameIsFull(target, identity)) break;
    }
  }
  static std::string_view Own(const TFileItem* item, bool target, bool identity) {
    return item->Names().Own(target, identity);
  }
  // Appends the path pieces from chain position `start` on; `last` is the last byte of the
  // path before it (-1 when there is none).
  static void AppendFrom(const TChain& chain, size_t start, int last, bool target, bool identity,
                         std::string& out) {
    for (size_t j = start; j < chain.Count(); ++j) {
      const std::string_view name = Own(chain.FromStart(j), target, identity);
      if (j > 0 && last != '/') {
        out += '/';
        last = '/';
      }
      out.append(name.data(), name.size());
      if (!name.empty()) last = static_cast<unsigned char>(name.back());
    }
  }
  // Last byte of the path that ends at chain position k.
  static int LastByte(const TChain& chain, size_t k, bool target, bool identity) {
    const std::string_view name = Own(chain.FromStart(k), target, identity);
    if (!name.empty()) return static_cast<unsigned char>(name.back());
    return k > 0 ? '/' : -1;
  }
};

void TFileItem::AppendPath(std::string& out, bool target, bool identity) const {
  thread_local TChain chain;
  chain.Clear();
  TItemPathWalker::Collect(this, target, identity, chain);
  TItemPathWalker::AppendFrom(chain, 0, -1, target, identity, out);
}

std::string_view TFileItem::SourceName() const { return Names().Own(false, false); }
std::string_view TFileItem::TargetName() const { return Names().Own(true, false); }

std::string TFileItem::SourceFileName() const {
  std::string s;
  AppendPath(s, false, false);
  return s;
}
std::string TFileItem::TargetFileName() const {
  std::string s;
  AppendPath(s, true, false);
  return s;
}
void TFileItem::AppendSourceFileName(std::string& out) const { AppendPath(out, false, false); }
void TFileItem::AppendFileNameAfterParent(std::string& out, std::string_view parentPath, bool target) const {
  const TNames n = Names();
  if (!FHasParent || n.Full(target, false)) return AppendPath(out, target, false);
  out.append(parentPath);
  if (parentPath.empty() || parentPath.back() != '/') out += '/';
  const std::string_view name = n.Own(target, false);
  out.append(name.data(), name.size());
}

void TItemPathCache::Build(const TFileItem& item) {
  FSource.clear();
  FTarget.clear();
  const TFileItem* parent = item.ParentItem();
  if (!parent) {
    item.AppendSourceFileName(FSource);
    item.AppendTargetFileName(FTarget);
    return;
  }
  if (parent != FParent) {
    FParentSource.clear();
    FParentTarget.clear();
    parent->AppendSourceFileName(FParentSource);
    parent->AppendTargetFileName(FParentTarget);
    FParent = parent;
  }
  item.AppendFileNameAfterParent(FSource, FParentSource, false);
  item.AppendFileNameAfterParent(FTarget, FParentTarget, true);
}
void TFileItem::AppendTargetFileName(std::string& out) const { AppendPath(out, true, false); }
std::string TFileItem::IdentitySourcePath() const {
  std::string s;
  AppendPath(s, false, true);
  return s;
}
std::string TFileItem::IdentityTargetPath() const {
  std::string s;
  AppendPath(s, true, true);
  return s;
}

std::string TFileItem::Key() const {
  std::string key;
  AppendPath(key, false, false);
  key += "<>";
  AppendPath(key, true, false);
  return key;
}

void TFileItem::SetNames(std::string_view sourceName, std::string_view targetName) {
  TNames n = Names();
  if (!FFrozen) {
    TNames fresh;
    fresh.Src = sourceName;
    fresh.Tgt = targetName;
    StoreNames(fresh);
    return;
  }
  n.HasCurSrc = !(sourceName == n.Src && !n.SrcFull);
  n.CurSrc = sourceName;
  n.CurSrcFull = false;
  n.HasCurTgt = !(targetName == n.Tgt && !n.TgtFull);
  n.CurTgt = targetName;
  n.CurTgtFull = false;
  StoreNames(n);
}

void TFileItem::SetFullPath(std::string_view path, bool target) {
  std::string_view own = path;
  bool full = false;
  if (const TFileItem* parent = ParentItem()) {
    std::string pp;
    parent->AppendPath(pp, target, false);
    full = true;
    if (path.size() >= pp.size() && path.compare(0, pp.size(), pp) == 0) {
      if (!pp.empty() && pp.back() == '/') {
        own = path.substr(pp.size());
        full = false;
      } else if (path.size() > pp.size() && path[pp.size()] == '/') {
        own = path.substr(pp.size() + 1);
        full = false;
      }
    }
    if (full) own = path;
  }
  // `pp` is gone; `own` points into `path`, which outlives StoreNames.
  TNames n = Names();
  if (!FFrozen) {
    if (target) {
      n.Tgt = own;
      n.TgtFull = full;
    } else {
      n.Src = own;
      n.SrcFull = full;
    }
    n.HasCurSrc = n.HasCurTgt = false;
  } else if (target) {
    n.HasCurTgt = !(own == n.Tgt && full == n.TgtFull);
    n.CurTgt = own;
    n.CurTgtFull = full;
  } else {
    n.HasCurSrc = !(own == n.Src && full == n.SrcFull);
    n.CurSrc = own;
    n.CurSrcFull = full;
  }
  StoreNames(n);
}

void TFileItem::SetSourceFileName(std::string_view path) { SetFullPath(path, false); }
void TFileItem::SetTargetFileName(std::string_view path) { SetFullPath(path, true); }

namespace {
// The path part of a remote URL, the form in which the remote server is addressed.
bool RemotePathPart(const std::string& name, std::string& out) {
  TRemoteUrl url;
  if (!IsRemotePath(name) || !ParseRemoteUrl(name, url)) return false;
  out = url.Path;
  return true;
}
}  // namespace

std::string TFileItem::SourceFile() const {
  std::string name = SourceFileName();
  std::string part;
  if (ItemTaskUseServer(Task()) && RemotePathPart(name, part)) return part;
  return name;
}

std::string TFileItem::TargetFile() const {
  std::string name = TargetFileName();
  std::string part;
  if (ItemTaskUseServer(Task()) && RemotePathPart(name, part)) return part;
  return name;
}

std::string TFileItem::FullPath() const {
  return ActionDirection() == fdToTarget ? TargetFile() : SourceFile();
}

int TFileItem::CompareIdentity(const TFileItem* a, const TFileItem* b) {
  if (a == b) return 0;
  // Siblings (most comparisons in a map of folders full of files): both paths are the same
  // parent path and delimiter followed by their own names, so the names decide.
  if (a->FHasParent && b->FHasParent && a->FLink.Parent == b->FLink.Parent) {
    const TNames na = a->Names(), nb = b->Names();
    if (!na.SrcFull && !nb.SrcFull && !na.TgtFull && !nb.TgtFull) {
      const int r = na.Src.compare(nb.Src);
      return r != 0 ? r : na.Tgt.compare(nb.Tgt);
    }
  }
  thread_local std::string sa, sb;
  thread_local TChain ca, cb;
  for (bool target : {false, true}) {
    ca.Clear();
    cb.Clear();
    TItemPathWalker::Collect(a, target, true, ca);
    TItemPathWalker::Collect(b, target, true, cb);
    // Shared leading items give identical bytes: compare only what follows them.
    size_t i = 0;
    while (i < ca.Count() && i < cb.Count() && ca.FromStart(i) == cb.FromStart(i)) ++i;
    // Below a shared item both paths go on with the same delimiter and then one name each:
    // when those names differ before either ends, they decide without building anything.
    if (i > 0 && i < ca.Count() && i < cb.Count()) {
      const std::string_view na = TItemPathWalker::Own(ca.FromStart(i), target, true);
      const std::string_view nb = TItemPathWalker::Own(cb.FromStart(i), target, true);
      const size_t m = std::min(na.size(), nb.size());
      const int r = m ? std::memcmp(na.data(), nb.data(), m) : 0;
      if (r != 0) return r;
    }
    const int last = i > 0 ? TItemPathWalker::LastByte(ca, i - 1, target, true) : -1;
    sa.clear();
    sb.clear();
    TItemPathWalker::AppendFrom(ca, i, last, target, true, sa);
    TItemPathWalker::AppendFrom(cb, i, last, target, true, sb);
    // std::char_traits<char> compares as unsigned char: byte order.
    const int r = std::string_view(sa).compare(sb);
    if (r != 0) return r;
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Derived properties

namespace {
// Whole seconds between two date-times, taken absolutely (rounded to milliseconds first so a
// difference of exactly n seconds is never read as n-1).
int64_t WholeSecondsBetween(TDateTime a, TDateTime b) {
  const double ms = std::fabs(a - b) * MSecsPerDay;
  if (!(ms < 9.0e18)) return INT64_MAX;
  return std::llround(ms) / 1000;
}

// The date-time with its milliseconds set to 0. Negative date-times keep their day part and
// carry the time of day as the absolute fraction, as the date-time form defines them.
TDateTime WithoutMilliseconds(TDateTime t) {
  const double day = std::trunc(t);
  const double frac = std::fabs(t - day);
  int64_t ms = std::llround(frac * MSecsPerDay);
  ms -= ms % 1000;
  const double time = static_cast<double>(ms) / MSecsPerDay;
  return t < 0 ? day - time : day + time;
}
}  // namespace

int TFileItem::TimeTolerance() const {
  const int accuracy = ItemTaskTimeAccuracy(Task());
  if (accuracy != 0) return accuracy;
  return InSamePartition ? 0 : 2;
}

bool TFileItem::IsSourceChanged() const {
  if (IsDirectory()) return false;
  return WholeSecondsBetween(LastSourceModified, SourceModified) > TimeTolerance();
}

bool TFileItem::IsTargetChanged() const {
  if (IsDirectory()) return false;
  return WholeSecondsBetween(LastTargetModified, TargetModified) > TimeTolerance();
}

bool TFileItem::IsConflict() const {
  return CompareModification() != 0 && IsSourceChanged() && IsTargetChanged();
}

TValueRelationship TFileItem::CompareModification() const {
  if (IsDirectory()) {
    if (ExistsInSource() && ExistsInTarget()) return 0;
    if (!ExistsInTarget()) return 1;
    return -1;
  }
  const TDateTime s = WithoutMilliseconds(SourceModified);
  const TDateTime t = WithoutMilliseconds(TargetModified);
  if (WholeSecondsBetween(s, t) <= TimeTolerance()) return 0;
  return s > t ? 1 : -1;
}

TColor TFileItem::ActionColor() const {
  TColor color = clBlack;
  switch (ActionCategory()) {
    case fcAdd: color = clBlue; break;
    case fcUpdate: color = clGreen; break;
    case fcDelete: color = clRed; break;
    case fcSkip: color = clGray; break;
    case fcRename:
    case fcMove: color = clBlack; break;
  }
  if (Action == faSkipChangedTarget) color = clGreen;
  if (IsRootDirectory() || State == fsSuccessfully) color = clGray;
  if (Action == faNone) color = clBlack;
  return color;
}

const char* TFileItem::TextKeyForSkip() const {
  if (IsDirectory()) return "Unchanged";
  switch (CompareModification()) {
    case -1: return "SkipTarget";
    case 1: return "SkipSource";
    default: return "Unchanged";
  }
}

const char* TFileItem::ActionTextKey() const {
  const TActionInfo& info = InfoOf(Action);
  return info.TextKey ? info.TextKey : TextKeyForSkip();
}

std::string TFileItem::GetActionDesc(TActionDecriptionType t, bool oldAction) const {
  // oldAction reads the stored action; CurrentAction is the same value.
  const TActionInfo& info = InfoOf(oldAction ? Action : CurrentAction());
  switch (t) {
    case adtBoth: return info.Both;
    case adtMark: return info.Mark;
    case adtText: {
      const char* key = info.TextKey ? info.TextKey : TextKeyForSkip();
      return *key ? ResString(key) : std::string();
    }
  }
  return std::string();
}

std::string TFileItem::ItemMessage() const {
  if (IsRootDirectory() || Action == faSkip) return std::string();
  switch (State.load(std::memory_order_relaxed)) {
    case fsReady: return std::string();
    case fsSynchronizing: return ResFormat("fsSynchronizing", {Percent()});
    case fsVerifing: return ResFormat("fsVerifing", {Percent()});
    case fsVerifyError: return ResString("fsVerifyError");
    case fsError: return FailedTimes() >= 1 ? ErrorMsg() : std::string();
    case fsBreaked: return ResFormat("fsBreaked", {Percent()});
    case fsDriveNotPresent: return std::string();
    case fsSuccessfully: return ResFormat("fsSuccessfully", {Percent()});
  }
  return std::string();
}

void TFileItem::UpdateValidChildCount(int /*val*/) {
  // Counting and completion both add one: the count is only ever tested against zero.
  if (IsRootDirectory()) return;
  if (ActionCategory() == fcSkip) return;
  for (TFileItem* p = this; p; p = p->ParentItem()) ++p->ValidChildCount;
}

void TFileItem::SetErrorMsg(std::string_view msg) {
  if (msg == "OK") {
    delete FErrorMsg;
    FErrorMsg = nullptr;
  } else if (FErrorMsg) {
    FErrorMsg->assign(msg.data(), msg.size());
  } else {
    FErrorMsg = new std::string(msg);
  }
}

void TFileItem::SetPercent(int value) {
  FPercent.store(static_cast<int8_t>(value < 0 ? 0 : value > 100 ? 100 : value),
                 std::memory_order_relaxed);
}

void TFileItem::SetFailedTimes(int value) {
  FFailedTimes = static_cast<int8_t>(value < 0 ? 0 : value > 127 ? 127 : value);
}
