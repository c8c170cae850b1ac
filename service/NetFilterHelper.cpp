#include "service/NetFilterHelper.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <new>
#include <vector>

#include "ipc/IpcCodec.h"
#include "ipc/IpcRecordSenders.h"
#include "platform/process/ProcessIdentity.h"
#include "platform/process/UserFolder.h"
#include "rules/SettingsStorage.h"
#include "service/DriverInstances.h"
#include "service/LogDiagnostic.h"
#include "service/NetFilterRuleSet.h"
#include "platform/capturekit/RemoteAddress.h"
#include "service/RootCertificate.h"

namespace corvane {

namespace {

// Adds search rights for all to a folder of our own, opened as a folder and
// not through a link; a folder that is not ours is left as it is.
void OpenForPassage(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st{};
    if (::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 0111) != 0111)
        (void)::fchmod(fd, (st.st_mode & 07777) | 0111);
    ::close(fd);
}

constexpr char kDebugPrivilege[] = "SeDebugPrivilege";
constexpr uint32_t kRootCertificateOption = 5;

// Flags of the filters a captured connection gets; incoming connections
// carry bit 8 on the HTTP filters.
constexpr uint32_t kTlsFilterFlags = 0x1102400;
constexpr uint32_t kHttpFilterFlagsOut = 0x700;
constexpr uint32_t kHttpFilterFlagsIn = 0x708;
constexpr uint32_t kHttp2FilterFlagsOut = 0x400;
constexpr uint32_t kHttp2FilterFlagsIn = 0x408;
constexpr uint32_t kRawFilterFlags = 8;

}  // namespace

std::string FormatRemoteAddress(const kit::ConnectionInfo& info) {
    return FormatRemoteAddress(info.ipFamily, info.remoteAddress.data(), info.remoteAddress.size());
}

std::string ReadStreamToString(kit::KitStream* stream) {
    if (stream == nullptr || stream->size() == 0) return {};
    if (stream->size() > std::string().max_size()) return {};
    std::string text;
    try {
        text.assign(static_cast<size_t>(stream->size()), '\0');
    } catch (const std::bad_alloc&) {
        return {};
    }
    stream->seek(0);
    size_t got = 0;
    while (got < text.size()) {
        int64_t n = stream->read(text.data() + got, text.size() - got);
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    text.resize(got);
    size_t zero = text.find('\0');
    if (zero != std::string::npos) text.resize(zero);
    return text;
}

NetFilterHelper::NetFilterHelper(EngineParts parts)
    : parts_(std::move(parts)),
      dump_(std::make_shared<DumpSettings>()),
      nfAdapter_(parts_.kit.pf_getNFEventHandler(), *this),
      pfAdapter_(parts_.kit, *this),
      processCache_(parts_.clock, parts_.identify) {}

NetFilterHelper::~NetFilterHelper() { StopCaptureEngine(); }

bool NetFilterHelper::IsUiRunning() { return parts_.ipc.IsUiRunning(); }

// ---------------------------------------------------------------------------
// Start and stop

bool NetFilterHelper::StartCaptureEngine() {
    pfAdapter_.SetEngineLive(true);

    {
        std::lock_guard lock(catalogMutex_);
        const std::string settingsPath = GetSettingsFilePath(parts_.mode);
        if (catalog_.LoadFile(settingsPath, false)) {
            settingsStamp_ = StampSettingsFile(settingsPath);
        } else {
            // The rules it would run are unknown: it runs none, says which
            // file and why, and saves over it no rules of a desktop program
            // until it is mended (a restart alone does not mend it).
            settingsStamp_ = {};
            const std::string problem = SettingsFileProblem(settingsPath);
            const std::string named = settingsPath.empty() ? std::string("settings.xml") : settingsPath;
            const std::string words = "the settings file " + named + " cannot be read (" +
                                      (problem.empty() ? "no rules in it" : problem) +
                                      "): the capture service runs none of its rules until it is mended or "
                                      "replaced, and saves no rules over it";
            LogDiagnostic("Capture engine start: %s.", words.c_str());
            std::fprintf(stderr, "CorvaneSvc: %s.\n", words.c_str());
        }
        RuleSetPort::Prepared prepared;
        if (!parts_.rules.PrepareSnapshot(catalog_, prepared) || !parts_.rules.PublishSnapshot(prepared)) {
            LogDiagnostic("Failed to initialize the rules profile runtime.");
            pfAdapter_.SetEngineLive(false);
            return false;
        }
        LogDiagnostic("Capture engine start: rules profile %s published. revision=%" PRIu64 ", generation=%" PRIu64,
                      prepared.profileId.c_str(), catalog_.CatalogRevision, catalog_.ActiveGeneration);
    }

    std::string settingsFolder = GetSettingsFolder(parts_.mode);
    if (settingsFolder.empty()) {
        // Without it the root key would go wherever the program was started.
        const std::string wanted = DataFolder(parts_.mode);
        Status made = EnsureFolder(wanted, 0700);
        LogDiagnostic("Data folder %s cannot be created: %s", wanted.c_str(),
                      made ? "it is not usable" : made.error().c_str());
        pfAdapter_.SetEngineLive(false);
        return false;
    }
    std::string certificateFolder = JoinPath(settingsFolder, "Cert");
    (void)EnsureFolder(certificateFolder, 0700);
    // In the system mode the desktop programs of the group's members read the
    // root certificate under Cert/SSL: the folder lets them through without
    // listing it (the data folder above admits the group alone).
    if (parts_.mode == RunMode::System) OpenForPassage(certificateFolder);

    parts_.kit.EnablePrivilege(kDebugPrivilege);

    auto instance = parts_.drivers.GetCurrentDriverInstanceName();
    if (!instance) {
        LogDiagnostic("Failed to resolve current driver instance name.");
        pfAdapter_.SetEngineLive(false);
        return false;
    }
    if (!parts_.drivers.PrepareDriverInstance(*instance)) return AbortCaptureEngineStart(false);
    LogDiagnostic("Capture engine start: driver instance %s prepared.", instance->c_str());

    if (parts_.kit.pf_init(&pfAdapter_, certificateFolder) == 0 &&
        parts_.kit.pf_init(&pfAdapter_, certificateFolder) == 0) {
        LogDiagnostic("pf_init failed for driver instance %s", instance->c_str());
        return AbortCaptureEngineStart(false);
    }
    LogDiagnostic("Capture engine start: protocol filters started. certificates=%s", certificateFolder.c_str());

    if (RootCertificateFileExists(parts_.mode)) {
        rootCertificateFlag_.exchange(1);
        if (parts_.rootStore) RefreshRootCertificateFromFile(*parts_.rootStore, GetRootCertificateFilePath(parts_.mode));
    }

    if (parts_.kit.nf_init(*instance, &nfAdapter_) != 0) {
        if (!parts_.drivers.PrepareDriverInstance(*instance)) return AbortCaptureEngineStart(true);
        if (parts_.kit.nf_init(*instance, &nfAdapter_) != 0) {
            LogDiagnostic("nf_init failed for driver instance %s", instance->c_str());
            return AbortCaptureEngineStart(true);
        }
    }
    kitUp_ = true;
    engineStarted_.store(1);
    LogDiagnostic("Capture engine start: driver events started for %s.", instance->c_str());

    ApplyNetFilterRuleSet(IsUiRunning());

    parts_.ipc.StartObserver(kIpcSettingsChannel, settingsObserver_);
    parts_.ipc.StartObserver(kIpcEngineCommandChannel, engineCommandObserver_);
    observersStarted_ = true;
    LogDiagnostic("Capture engine started.");
    return true;
}

bool NetFilterHelper::AbortCaptureEngineStart(bool freeFilters) {
    if (freeFilters) parts_.kit.pf_free();
    pfAdapter_.SetEngineLive(false);
    return false;
}

void NetFilterHelper::StopCaptureEngine() {
    // The observers use the kit, the tables and the catalog: they end first.
    if (observersStarted_) {
        parts_.ipc.StopObservers();
        observersStarted_ = false;
    }
    if (kitUp_) {
        parts_.kit.nf_free();
        parts_.kit.pf_free();
        kitUp_ = false;
        LogDiagnostic("Capture engine stopped.");
    }
    // A session ends outside the lock: it may first wait for a report still
    // on its way to the desktop side.
    std::map<kit::EndpointId, std::unique_ptr<ConnectionSession>> ended;
    std::lock_guard lock(engineLock_);
    ended.swap(sessions_);
    connections_.clear();
    processCache_.Clear();
}

// ---------------------------------------------------------------------------
// Sessions

ConnectionRecord NetFilterHelper::NewRecord(kit::EndpointId id, uint32_t processId, bool outgoing, bool captured) {
    ProcessInfo info = processCache_.GetProcessInfo(processId);
    ConnectionRecord record;
    record.endpointId = id;
    record.processId = processId;
    record.userName = info.userName;
    record.processFileName = info.processFileName;
    record.connected = 0;
    record.outgoing = outgoing ? 1 : 0;
    record.captured = captured ? 1 : 0;
    return record;
}

ConnectionSession* NetFilterHelper::CreateSession(kit::EndpointId id, uint32_t processId, bool outgoing,
                                                  bool captured) {
    if (!captured) return nullptr;
    std::lock_guard lock(engineLock_);
    auto session = std::make_unique<ConnectionSession>();
    ProcessInfo info = processCache_.GetProcessInfo(processId);
    session->endpointId = id;
    session->processId = processId;
    session->request.ProcessId = processId;
    session->request.User = info.userName;
    session->request.App = info.processFileName;
    session->request.Is64bit = info.is64Bit;
    session->request.IsClient = outgoing ? 1 : 0;
    session->connectionSequence = ++connectionCounter_;
    ConnectionSession* raw = session.get();
    // A stale entry for a reused id is freed, not leaked.
    sessions_[id] = std::move(session);
    return raw;
}

ConnectionSession* NetFilterHelper::FindSession(kit::EndpointId id) {
    std::lock_guard lock(engineLock_);
    auto it = sessions_.find(id);
    return it == sessions_.end() ? nullptr : it->second.get();
}

void NetFilterHelper::ResetSessionTimings(ConnectionSession* s) {
    if (s == nullptr || s->request.IsClient == 0) return;
    s->timings.conStart = s->timings.conEnd = s->timings.sendStart = s->timings.sendEnd = 0;
    s->timings.recvStart = s->timings.recvEnd = 0;
    s->timings.value7 = 0;
    s->SetReceiveComplete(true);
}

void NetFilterHelper::StampConnectionTime(ConnectionSession* s) {
    if (s == nullptr || s->request.IsClient == 0) return;
    int64_t now = parts_.clock.CounterMs();
    if (s->timings.conStart == 0) s->timings.conStart = now;
    s->timings.conEnd = now;
}

void NetFilterHelper::StampRequestStart(ConnectionSession* s) {
    if (s == nullptr || s->request.IsClient == 0) return;
    int64_t now = parts_.clock.CounterMs();
    s->timings.recvStart = s->timings.recvEnd = 0;
    s->timings.value7 = 0;
    s->timings.sendStart = now;
    s->timings.sendEnd = now;
}

void NetFilterHelper::StampResponseComplete(ConnectionSession* s) {
    if (s == nullptr || s->request.IsClient == 0) return;
    int64_t now = parts_.clock.CounterMs();
    if (s->timings.recvStart == 0) s->timings.recvStart = now;
    s->timings.recvEnd = now;
    s->SetReceiveComplete(true);
}

size_t NetFilterHelper::SessionCount() {
    std::lock_guard lock(engineLock_);
    return sessions_.size();
}

size_t NetFilterHelper::ConnectionCount() {
    std::lock_guard lock(engineLock_);
    return connections_.size();
}

std::optional<ConnectionRecord> NetFilterHelper::FindConnectionRecord(kit::EndpointId id) {
    std::lock_guard lock(engineLock_);
    auto it = connections_.find(id);
    if (it == connections_.end()) return std::nullopt;
    return it->second;
}

// ---------------------------------------------------------------------------
// Connection events

void NetFilterHelper::OnTcpConnectRequest(kit::EndpointId id, kit::ConnectionInfo& info) {
    const bool outgoing = info.direction == kit::kDirectionOutgoing;
    const bool gate = IsUiRunning();
    if (!gate && outgoing) info.filteringFlag = kit::kFilterNoData;

    {
        std::lock_guard lock(engineLock_);
        auto it = connections_.find(id);
        if (it != connections_.end()) {
            ConnectionRecord fresh = NewRecord(id, info.processId, outgoing, it->second.captured != 0);
            it->second = fresh;
        } else {
            connections_[id] = NewRecord(id, info.processId, outgoing, gate);
        }
    }

    ConnectionSession* session = CreateSession(id, info.processId, outgoing, gate);
    if (session == nullptr) return;
    session->request.Id = 0;
    session->request.IpAddr = FormatRemoteAddress(info);
    ResetSessionTimings(session);
    StampConnectionTime(session);
    session->connected = 0;

    if (IsUiRunning() && parts_.rules.ApplyTcpRedirectRules(info)) {
        session->request.IpAddr = FormatRemoteAddress(info);
        session->request.IsModified = 1;
    }
}

void NetFilterHelper::OnTcpConnected(kit::EndpointId id, const kit::ConnectionInfo& info) {
    const bool outgoing = info.direction == kit::kDirectionOutgoing;
    const bool gate = IsUiRunning();
    bool captured = false;
    {
        std::lock_guard lock(engineLock_);
        auto it = connections_.find(id);
        if (it == connections_.end()) {
            ConnectionRecord record = NewRecord(id, info.processId, outgoing, gate);
            record.connected = 1;
            connections_[id] = record;
            captured = gate;
        } else {
            it->second.connected = 1;
            it->second.outgoing = outgoing ? 1 : 0;
            captured = it->second.captured != 0;
        }
    }

    ConnectionSession* session = FindSession(id);
    if (session == nullptr) {
        if (!captured) return;
        session = CreateSession(id, info.processId, outgoing, true);
        if (session == nullptr) return;
        session->request.Id = 0;
        session->request.IpAddr = FormatRemoteAddress(info);
        ResetSessionTimings(session);
        StampConnectionTime(session);
    }
    StampConnectionTime(session);
    session->connected = 1;

    if (!IsUiRunning()) return;
    AddConnectionFilters(id, outgoing);
    session->request.ConnectFailed = 0;
    session->request.ConnectionId = session->connectionSequence;
    session->request.ProtocolVersion = session->protocolVersion;
    SendConnectionNotice(session->request);
}

void NetFilterHelper::AddConnectionFilters(kit::EndpointId id, bool outgoing) {
    auto add = [&](int type, uint32_t flags) { (void)parts_.kit.AddFilter(id, type, flags, kit::kFilterPositionAppend, 0); };
    if (outgoing) {
        add(kit::kFilterProxy, 0);
        if (rootCertificateFlag_.load() != 0) add(kit::kFilterTls, kTlsFilterFlags);
        add(kit::kFilterHttp, kHttpFilterFlagsOut);
        add(kit::kFilterHttp2, kHttp2FilterFlagsOut);
    } else {
        add(kit::kFilterHttp, kHttpFilterFlagsIn);
        add(kit::kFilterHttp2, kHttp2FilterFlagsIn);
    }
    add(kit::kFilterRaw, kRawFilterFlags);
}

void NetFilterHelper::SendConnectionNotice(const HttpRequestState& r) {
    ConnectionInfoMessage m;
    m.Key.Id = r.Id;
    m.Key.IsModified = r.IsModified;
    m.Key.Timings = r.Timings;
    m.ProcessId = r.ProcessId;
    m.User = r.User;
    m.App = r.App;
    m.Is64bit = r.Is64bit;
    m.IsClient = r.IsClient;
    m.IpAddr = r.IpAddr;
    m.ConnectFailed = r.ConnectFailed;
    m.ConnectionId = r.ConnectionId;
    m.ProtocolVersion = r.ProtocolVersion;
    // Sent without waiting for reader space: a full channel loses the notice.
    (void)SendConnectionInfo(parts_.ipc.Sink(), m);
}

void NetFilterHelper::OnTcpClosed(kit::EndpointId id, const kit::ConnectionInfo& info) {
    {
        std::lock_guard lock(engineLock_);
        connections_.erase(id);
    }
    ConnectionSession* session = FindSession(id);
    if (session != nullptr) {
        StampConnectionTime(session);
        if (IsUiRunning()) {
            if (parts_.assembly) parts_.assembly->OnConnectionClosing(id, *session);
            if (session->connected == 0 && info.direction == kit::kDirectionOutgoing &&
                !session->request.IpAddr.empty()) {
                StampRequestStart(session);
                session->request.Id = NextTransactionId();
                session->request.Timings = session->timings;
                session->request.ConnectFailed = 1;
                session->request.ConnectionId = session->connectionSequence;
                session->request.ProtocolVersion = session->protocolVersion;
                SendConnectionNotice(session->request);
            }
        }
    }
    // Ends outside the lock, after a report it may still wait for.
    std::unique_ptr<ConnectionSession> ended;
    std::lock_guard lock(engineLock_);
    if (auto it = sessions_.find(id); it != sessions_.end()) {
        ended = std::move(it->second);
        sessions_.erase(it);
    }
}

// ---------------------------------------------------------------------------
// Data events: timing stamps of outgoing sessions while the gate is open

// These come for every read and write, most of them on connections nobody
// captures, which have no session: the session is looked up first, and the
// gate (a system call) is tested only when there is something to stamp.
void NetFilterHelper::OnTcpReceive(kit::EndpointId id) {
    ConnectionSession* s = FindSession(id);
    if (s == nullptr || s->request.IsClient == 0 || s->ReceiveComplete()) return;
    if (!IsUiRunning()) return;
    int64_t now = parts_.clock.CounterMs();
    if (s->timings.recvStart == 0) s->timings.recvStart = now;
    s->timings.recvEnd = now;
}

void NetFilterHelper::OnPostSend(kit::EndpointId id) {
    ConnectionSession* s = FindSession(id);
    if (s == nullptr || s->request.IsClient == 0) return;
    if (!IsUiRunning()) return;
    int64_t now = parts_.clock.CounterMs();
    s->sending = 1;
    if (s->timings.sendStart == 0) s->timings.sendStart = now;
    s->timings.sendEnd = now;
    s->SetReceiveComplete(false);
}

void NetFilterHelper::OnTcpCanSend(kit::EndpointId id) {
    ConnectionSession* s = FindSession(id);
    if (s == nullptr || s->request.IsClient == 0) return;
    if (!IsUiRunning()) return;
    if (s->sending != 0) {
        s->sending = 0;
        int64_t now = parts_.clock.CounterMs();
        if (s->timings.sendStart == 0) s->timings.sendStart = now;
        s->timings.sendEnd = now;
    }
    s->SetReceiveComplete(false);
}

// ---------------------------------------------------------------------------
// Objects

kit::KitStatus NetFilterHelper::OnDataAvailable(kit::EndpointId id, kit::KitObject& object) {
    const int type = object.type();
    TransactionAssembly* assembly = parts_.assembly;
    switch (type) {
        case kit::kObjectHttpRequest:
            if (assembly && IsUiRunning()) {
                if (ConnectionSession* s = FindSession(id)) return assembly->OnHttpRequest(id, object, *s);
            }
            break;
        case kit::kObjectHttpResponse:
            // Also with the gate closed: the assembly tests it and ends the
            // exchange the response answers, which would otherwise take the
            // connection's next response.
            if (assembly) {
                if (ConnectionSession* s = FindSession(id)) return assembly->OnHttpResponse(id, object, *s);
            }
            break;
        case kit::kObjectWebSocketClient:
        case kit::kObjectWebSocketServer: {
            if (assembly && IsUiRunning()) {
                ConnectionSession* s = FindSession(id);
                if (s != nullptr && s->response.IsWebsocket != 0) assembly->RecordWebSocketFrame(id, object, *s);
            }
            if (object.isReadOnly()) return kit::KitStatus::ReadOnly;
            return parts_.kit.PostObject(id, object);
        }
        case kit::kObjectHttp2Request:
        case kit::kObjectHttp2Response:
            // Also with the gate closed: the assembly tests it and lets go of
            // the stream's record, which would otherwise stay until the close.
            if (ConnectionSession* s = FindSession(id)) {
                if (IsUiRunning()) s->protocolVersion = kProtocolVersionHttp2;
                if (assembly)
                    return type == kit::kObjectHttp2Request ? assembly->OnHttp2Request(id, object, *s)
                                                            : assembly->OnHttp2Response(id, object, *s);
            }
            break;
        default:
            break;
    }
    return parts_.kit.PostObject(id, object);
}

kit::PartVerdict NetFilterHelper::OnDataPartAvailable(kit::EndpointId id, kit::KitObject& object) {
    if (parts_.assembly == nullptr) return kit::PartVerdict::Pass;
    // HTTP/2 parts and HTTP/1 response parts reach the assembly with the
    // gate closed too, so a passed stream's record or exchange goes (no
    // complete object follows a pass).
    const int type = object.type();
    const bool always = type == kit::kObjectHttp2Request || type == kit::kObjectHttp2Response ||
                        type == kit::kObjectHttpResponse;
    if (!always && !IsUiRunning()) return kit::PartVerdict::Pass;
    return parts_.assembly->OnDataPartAvailable(id, object, FindSession(id));
}

// ---------------------------------------------------------------------------
// Engine commands

void NetFilterHelper::EngineCommandObserver::OnMessage(IpcBuffer& message) {
    auto command = DecodeEngineCommand(message.data(), message.size());
    // A short command reads with zeros and empty texts, as the desktop program may send it.
    engine_.RunEngineCommand(command.value);
}

void NetFilterHelper::RunEngineCommand(const EngineCommand& command) {
    switch (command.Command) {
        case 1:
            RunDumpCommand(command.Arg1, command.Text1);
            break;
        case 2: {
            // Only the connections of the user who holds the gate are reset,
            // whatever name the command carries.
            auto uid = parts_.ipc.GateHolderUid();
            auto account = uid ? AccountName(*uid) : std::nullopt;
            if (!account || account->empty()) {
                LogDiagnostic("Browser connections were not reset: no desktop user holds the capture gate.");
                break;
            }
            CloseBrowserConnections(*account);
            break;
        }
        case 3:
            if (parts_.rootStore)
                RefreshRootCertificateFromFile(*parts_.rootStore, GetRootCertificateFilePath(parts_.mode));
            rootCertificateFlag_.exchange(1);
            break;
        case 4:
            parts_.kit.SetRootCertificateOption(kRootCertificateOption);
            parts_.kit.SetRootCertificateSubject(kRootCertificateName);
            break;
        case 9:
            ApplyNetFilterRuleSet(true);
            break;
        case 10:
            ApplyNetFilterRuleSet(false);
            break;
        case 12:
            parts_.kit.EndTlsPassThrough();
            break;
        case 11:
            if (pfAdapter_.EngineLive()) {
                CaptureNotification status;
                status.Type = 5;
                status.Value = engineStarted_.load() != 0 ? 1 : 0;
                (void)SendCaptureNotification(parts_.ipc.Sink(), status);
            }
            break;
        default:
            break;
    }
}

void NetFilterHelper::RunDumpCommand(uint32_t enable, const std::string& folder) {
    auto next = std::make_shared<DumpSettings>();
    if (enable != 0) {
        auto uid = parts_.ipc.GateHolderUid();
        if (!uid) {
            LogDiagnostic("Dump folder refused: no desktop user holds the capture gate.");
        } else if (auto valid = CheckUserFolder(folder, *uid); !valid) {
            LogDiagnostic("Dump folder refused: %s", valid.error().c_str());
        } else {
            next = std::make_shared<DumpSettings>(
                DumpSettings{true, valid.value().path, valid.value().uid, valid.value().gid});
        }
    }
    std::lock_guard lock(dumpMutex_);
    dump_ = std::move(next);
}

std::shared_ptr<const DumpSettings> NetFilterHelper::CurrentDumpSettings() const {
    std::lock_guard lock(dumpMutex_);
    return dump_;
}

void NetFilterHelper::ApplyNetFilterRuleSet(bool uiRunning) {
    int status = parts_.kit.SetRules(BuildNetFilterRuleSet(uiRunning, IsServerOs()));
    if (status != 0) LogDiagnostic("Failed to apply NetFilter rule set. status=%d", status);
}

void NetFilterHelper::CloseBrowserConnections(const std::string& userName) {
    std::vector<kit::EndpointId> targets;
    {
        std::lock_guard lock(engineLock_);
        for (const auto& [id, record] : connections_) {
            if (record.connected == 0) continue;
            if (!userName.empty() && record.userName != userName) continue;
            if (!IsBrowserProcessName(record.processFileName)) continue;
            targets.push_back(id);
        }
    }
    for (kit::EndpointId id : targets) (void)parts_.kit.CloseConnection(id);
}

uint64_t NetFilterHelper::CatalogRevision() {
    std::lock_guard lock(catalogMutex_);
    return catalog_.CatalogRevision;
}

uint64_t NetFilterHelper::CatalogActiveGeneration() {
    std::lock_guard lock(catalogMutex_);
    return catalog_.ActiveGeneration;
}

}  // namespace corvane
