#include "services/connector_util.h"

#include "services/kvstore.h"

namespace {

constexpr char kCommType[] = "cxn.commtype";
constexpr char kTimeoutMs[] = "cxn.timeoutms";
constexpr char kIp[] = "cxn.ip";
constexpr char kSerialName[] = "cxn.serialname";

}  // namespace

CConnectorUtil& CConnectorUtil::Instance() {
  static CConnectorUtil* instance = new CConnectorUtil;
  return *instance;
}

int CConnectorUtil::GetCommType() { return CKVStore(true).GetInt(kCommType, 0); }
int CConnectorUtil::GetTimeoutMs() { return CKVStore(true).GetInt(kTimeoutMs, 200); }
std::string CConnectorUtil::GetIP() {
  CKVStore store(true);
  return KvGetString(store, kIp, "");
}
std::string CConnectorUtil::GetSerialName() {
  CKVStore store(true);
  return KvGetString(store, kSerialName, "");
}

void CConnectorUtil::SetCommType(int type) { CKVStore(true).SetInt(kCommType, type); }
void CConnectorUtil::SetTimeoutMs(int ms) { CKVStore(true).SetInt(kTimeoutMs, ms); }
void CConnectorUtil::SetIP(std::string_view ip) {
  CKVStore store(true);
  KvSetString(store, kIp, ip);
}
void CConnectorUtil::SetSerialName(std::string_view name) {
  CKVStore store(true);
  KvSetString(store, kSerialName, name);
}

std::string KvGetString(CKVStore& store, std::string_view key, std::string_view def) {
  return store.GetString(key, def);
}
void KvSetString(CKVStore& store, std::string_view key, std::string_view value) { store.SetString(key, value); }
