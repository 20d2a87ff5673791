/*
 * Tracks how long players spend on named steps and delivers the finished records to the tracker. A
 * step lives in _running until StopProgress finalizes it, then merges into _finalized, or into
 * _waiting while a send routine runs. BeginUpload freezes part of _finalized under an idempotency
 * key, and EndUpload either drops that frozen batch or schedules the same one again. Preferences
 * mirror the unsent state after each change, so LoadStored can pick it up in the next run. Pause
 * and focus events pause and resume the running steps, and a pause also pushes out what is
 * finished.
 */
#include "service_client/KavGmPlayerProgress.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include <nlohmann/json.hpp>

#include "Saturating.h"
#include "TextForm.h"
#include "foundation/CoroutineController.h"
#include "platform/os/Http.h"
#include "platform/os/Preferences.h"
#include "service_client/KavGm.h"
#include "service_client/KavGmControllerBase.h"
#include "service_client/KavGmHelper.h"
#include "service_client/KavGmRequestLog.h"

namespace KavroGM {

using KavroCoroutine::CoroutineController;
using Platform::Preferences;

namespace {


// One record has the same form on the wire and in storage. The ordered type keeps the members in
// the order they are added here.
nlohmann::ordered_json RecordJson(const PlayerProgress& p) {
    nlohmann::ordered_json o;
    o["stepName"] = p.stepName;
    o["stepCount"] = p.stepCount;
    o["stepDuration"] = p.stepDuration;
    o["status"] = p.status;
    return o;
}

// Leaves out unchanged on failure. A 2.0 is refused because the parser holds it as a float, and
// 3000000000 because it is above the int32 maximum of 2147483647.
bool ReadInt32(const nlohmann::json& o, const char* name, int32_t& out) {
    const auto it = o.find(name);
    if (it == o.end() || !it->is_number_integer()) return false;
    const auto v = it->get<int64_t>();
    if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) return false;
    out = static_cast<int32_t>(v);
    return true;
}

std::string Text(const char* format, const std::string& a, const std::string& b) {
    std::string out(format);
    if (const auto at = out.find("{0}"); at != std::string::npos) out.replace(at, 3, a);
    if (const auto at = out.find("{1}"); at != std::string::npos) out.replace(at, 3, b);
    return out;
}

} // namespace

// ---- batch ----

void PlayerProgressBatch::Merge(const PlayerProgress& record) {
    // Records with the same key become one: counts 2 and 1 are stored as a count of 3, and the
    // durations are added likewise. The other fields of the existing record stay as they are.
    const std::string key = record.Key();
    if (const auto it = _index.find(key); it != _index.end()) {
        PlayerProgress& existing = _records[it->second];
        existing.stepCount = Detail::SaturatingAdd(existing.stepCount, record.stepCount);
        existing.stepDuration = Detail::SaturatingAdd(existing.stepDuration, record.stepDuration);
        return;
    }
    // The size before the push is the position the new record is about to take, so the index has
    // to be written first.
    _index.emplace(key, _records.size());
    _records.push_back(record);
}

// Matches by key alone, whatever the counts say. Positions shift when records go, so the index is
// rebuilt: removing A from A, B, C moves B from 1 to 0 and C from 2 to 1.
void PlayerProgressBatch::Remove(const std::vector<PlayerProgress>& delivered) {
    std::unordered_map<std::string, bool> gone;
    for (const auto& r : delivered) gone.emplace(r.Key(), true);
    std::vector<PlayerProgress> kept;
    kept.reserve(_records.size());
    _index.clear();
    for (auto& r : _records) {
        // The key is taken before the record is moved away below.
        std::string key = r.Key();
        if (gone.count(key)) continue;
        _index.emplace(std::move(key), kept.size());
        kept.push_back(std::move(r));
    }
    _records = std::move(kept);
}

void PlayerProgressBatch::Clear() {
    _records.clear();
    _index.clear();
}

// The pointer leads into _records, so it must not be kept across a Merge, Remove or Clear.
const PlayerProgress* PlayerProgressBatch::Find(const std::string& key) const {
    const auto it = _index.find(key);
    return it == _index.end() ? nullptr : &_records[it->second];
}

// ---- wire and stored forms ----

std::string KavGmPlayerProgress::ToProgressJson(const std::vector<PlayerProgress>& records) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& r : records) list.push_back(RecordJson(r));
    return list.dump();
}

std::string KavGmPlayerProgress::ToStoredJson(const std::vector<std::pair<std::string, PlayerProgress>>& entries,
                                              const PlayerProgressUpload* upload) {
    // Keys and values are parallel arrays, with the frozen upload's records in front. For 2 frozen
    // records and 3 others, both arrays have 5 items and the in-flight member stores a count of 2,
    // which is how FromStoredJson finds the border again.
    nlohmann::ordered_json keys = nlohmann::ordered_json::array();
    nlohmann::ordered_json values = nlohmann::ordered_json::array();
    if (upload) {
        for (const auto& record : upload->records) {
            keys.push_back(record.Key());
            values.push_back(RecordJson(record));
        }
    }
    for (const auto& [key, record] : entries) {
        keys.push_back(key);
        values.push_back(RecordJson(record));
    }
    nlohmann::ordered_json o;
    o["_keys"] = std::move(keys);
    o["_values"] = std::move(values);
    if (upload) o[InFlightMember] = {{"key", upload->key}, {"count", upload->records.size()}};
    return o.dump();
}

bool KavGmPlayerProgress::FromStoredJson(const std::string& text, std::vector<PlayerProgress>& records,
                                         std::optional<PlayerProgressUpload>* upload) {
    // On a false return, records may hold the items read before the bad one, so callers must not
    // use it.
    records.clear();
    if (upload) upload->reset();
    // With exceptions switched off, malformed text gives a discarded value, which the next line
    // turns into a false return.
    const nlohmann::json o = nlohmann::json::parse(text, nullptr, false);
    if (o.is_discarded() || !o.is_object()) return false;
    const auto keys = o.find("_keys");
    const auto values = o.find("_values");
    // The key texts themselves are not read, only their number is compared. Merge derives each key
    // from the record again.
    if (keys == o.end() || values == o.end() || !keys->is_array() || !values->is_array() || keys->size() != values->size())
        return false;
    for (const auto& v : *values) {
        if (!v.is_object()) return false;
        const auto name = v.find("stepName");
        if (name == v.end() || !name->is_string() || name->get_ref<const std::string&>().empty()) return false;
        PlayerProgress p;
        p.stepName = name->get<std::string>();
        // One bad record makes the whole text unreadable instead of being skipped. Count and
        // duration may not be negative, while the status may.
        if (!ReadInt32(v, "stepCount", p.stepCount) || !ReadInt32(v, "stepDuration", p.stepDuration) ||
            !ReadInt32(v, "status", p.status) || p.stepCount < 0 || p.stepDuration < 0)
            return false;
        records.push_back(std::move(p));
    }
    const auto inFlight = o.find(InFlightMember);
    if (inFlight == o.end()) return true;
    // The first `count` records went out under `key`: they must go out again just so.
    if (!inFlight->is_object()) return false;
    const auto key = inFlight->find("key");
    const auto count = inFlight->find("count");
    // The key will be sent as a header value, so one that cannot be a header is refused here. The
    // count has to lie between 1 and the number of records.
    if (key == inFlight->end() || !key->is_string() || key->get_ref<const std::string&>().empty() ||
        !Platform::Http::IsValidHeader(KavGmHelper::IdempotencyKeyHeader, key->get<std::string>()) || count == inFlight->end() ||
        !count->is_number_unsigned() || count->get<uint64_t>() == 0 || count->get<uint64_t>() > records.size())
        return false;
    const auto n = static_cast<std::ptrdiff_t>(count->get<uint64_t>());
    // A caller that passes no upload gets the frozen records together with the rest. Otherwise,
    // with 5 records and a count of 2, the first two move into the upload and three remain.
    if (upload) {
        PlayerProgressUpload frozen;
        frozen.key = key->get<std::string>();
        frozen.records.assign(std::make_move_iterator(records.begin()), std::make_move_iterator(records.begin() + n));
        records.erase(records.begin(), records.begin() + n);
        *upload = std::move(frozen);
    }
    return true;
}

// ---- life ----

KavGmPlayerProgress::KavGmPlayerProgress(bool persistentProgressEnabled) : _isPersistent(persistentProgressEnabled) {
    std::weak_ptr<bool> alive = _alive;
    // Until this has run, _isTrackProgressActive keeps its initial value. The weak token covers an
    // object destroyed before the client is ready.
    KavGm::DoAfterInitialized([this, alive] {
        if (!alive.expired()) _isTrackProgressActive = KavGm::GameSettings().TrackProgress();
    });
    _pauseSubscription = KavGmControllerBase::PauseStateChanged.Subscribe([this](bool paused) {
        if (!paused) return ResumeAllProgresses();
        PauseAllProgresses();
        // The background may be the last this run sees (a phone ends paused apps, a hidden page
        // gets no frames): what is finished goes out now rather than after a retry's wait.
        SendPendingNow();
    });
    _focusSubscription = KavGmControllerBase::FocusStateChanged.Subscribe([this](bool focused) {
        if (!focused) PauseAllProgresses();
        else ResumeAllProgresses();
    });
    // The start step runs from the first launch until the first level is started, which sets
    // GameStartKey. It is started before LoadStored, so that a stored running step of the same
    // name can replace it.
    if (Preferences::GetInt(GameStartKey, 0) == 0) StartProgress(std::string(GameStartStep));
    LoadStored();
}

KavGmPlayerProgress::~KavGmPlayerProgress() {
    // The event handlers capture a plain this and have no alive check, so they must be removed
    // here. The delayed callbacks test _alive instead.
    KavGmControllerBase::PauseStateChanged.Unsubscribe(_pauseSubscription);
    KavGmControllerBase::FocusStateChanged.Unsubscribe(_focusSubscription);
}

void KavGmPlayerProgress::LoadStored() {
    std::vector<PlayerProgress> records;
    if (Preferences::HasKey(PlayerProgressKey)) {
        const std::string text = Preferences::GetString(PlayerProgressKey);
        std::optional<PlayerProgressUpload> upload;
        if (FromStoredJson(text, records, &upload)) {
            // A batch that went out before goes out first, as it went out.
            _frozen = std::move(upload);
            // The stored list can hold the same key twice, once from _finalized and once from
            // _waiting. Merge joins the two.
            for (const auto& r : records) _finalized.Merge(r);
            if (HasUnsent()) SendProgress();
        } else {
            Log.Error(std::string("The stored player progress cannot be read; it is kept aside under ") +
                          UnreadablePlayerProgressKey + " and not sent",
                      "LoadProgress");
            // The copy is written before the original is deleted. From then on SaveProgress can
            // use the key without overwriting the unreadable text.
            Preferences::SetString(UnreadablePlayerProgressKey, text);
            Preferences::DeleteKey(PlayerProgressKey);
        }
    }
    if (_isPersistent && Preferences::HasKey(NonFinalizedPlayerProgressKey)) {
        const std::string text = Preferences::GetString(NonFinalizedPlayerProgressKey);
        if (FromStoredJson(text, records)) {
            // Stored steps come back paused; a step started this run under the same name gives way.
            for (auto& r : records) {
                // Only the name and the duration carry over from the earlier run.
                r.stepCount = 0;
                r.status = 0;
                _running.insert_or_assign(r.stepName, r);
            }
        } else {
            Log.Error(std::string("The stored running progress cannot be read; it is kept aside under ") +
                          UnreadableNonFinalizedPlayerProgressKey,
                      "LoadProgress");
            Preferences::SetString(UnreadableNonFinalizedPlayerProgressKey, text);
            Preferences::DeleteKey(NonFinalizedPlayerProgressKey);
        }
    }
}

// ---- by level ----

std::string KavGmPlayerProgress::LevelStepName(int32_t level) {
    // The number is padded to three digits, so level 7 gives L007, while 1234 stays whole as
    // L1234. The longest int32 text has 11 characters and fits the buffer with the L and the
    // ending zero.
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "L%03d", static_cast<int>(level));
    return buffer;
}

// Levels start at 1, which is also the value while nothing is stored.
int32_t KavGmPlayerProgress::CurrentProgressLevel() { return Preferences::GetInt(ProgressLevel, 1); }

bool KavGmPlayerProgress::CheckLevel(int32_t level) const {
    if (level >= 1) return true;
    Log.Error("Level can NOT be lower than 1!");
    return false;
}

void KavGmPlayerProgress::StartProgress() { StartProgress(CurrentProgressLevel()); }
void KavGmPlayerProgress::PauseProgress() { PauseProgress(CurrentProgressLevel()); }
void KavGmPlayerProgress::ResumeProgress() { ResumeProgress(CurrentProgressLevel()); }
void KavGmPlayerProgress::StopProgress(int32_t status) { StopProgress(CurrentProgressLevel(), status); }

void KavGmPlayerProgress::StartProgress(int32_t level) {
    if (!CheckLevel(level)) return;
    // The first level started closes the game start step with status 1. The flag is set first and
    // stays in preferences, so this happens once and the constructor of a later run no longer
    // starts the step.
    if (Preferences::GetInt(GameStartKey, 0) == 0) {
        Preferences::SetInt(GameStartKey, 1);
        StopProgress(std::string(GameStartStep), 1);
    }
    StartProgress(LevelStepName(level));
}

void KavGmPlayerProgress::PauseProgress(int32_t level) {
    if (CheckLevel(level)) PauseProgress(LevelStepName(level));
}
void KavGmPlayerProgress::ResumeProgress(int32_t level) {
    if (CheckLevel(level)) ResumeProgress(LevelStepName(level));
}
void KavGmPlayerProgress::StopProgress(int32_t level, int32_t status) {
    if (CheckLevel(level)) StopProgress(LevelStepName(level), status);
}

// ---- by step name ----

void KavGmPlayerProgress::StartProgress(const std::string& stepName) {
    PlayerProgress record(stepName);
    Log.Debug("Progress Started: " + stepName);
    // An existing step is not restarted. With persistence on, it may have come back paused from
    // storage and is resumed; otherwise a second start is an error and leaves the step untouched.
    const auto it = _running.find(stepName);
    if (it == _running.end()) {
        _running.emplace(stepName, std::move(record));
    } else if (_isPersistent) {
        it->second.Resume();
    } else {
        Log.Error("Same progress with key: " + stepName + "is ALREADY being tracked!");
    }
}

// Returns a pointer into _running, valid until that entry is erased, or null after logging the
// error under both its own name and the caller's.
PlayerProgress* KavGmPlayerProgress::GetNonFinalizedProgress(const std::string& stepName, const char* caller) {
    const auto it = _running.find(stepName);
    if (it != _running.end()) return &it->second;
    const std::string text = "Player progress with key " + stepName + " does NOT exist!";
    Log.Error(text, "GetNonFinalizedProgress");
    Log.Error(text, caller);
    return nullptr;
}

void KavGmPlayerProgress::PauseProgress(const std::string& stepName) {
    if (PlayerProgress* p = GetNonFinalizedProgress(stepName, "PauseProgress")) p->Pause();
}

void KavGmPlayerProgress::ResumeProgress(const std::string& stepName) {
    if (PlayerProgress* p = GetNonFinalizedProgress(stepName, "ResumeProgress")) p->Resume();
}

void KavGmPlayerProgress::StopProgress(const std::string& stepName, int32_t status) {
    PlayerProgress* running = GetNonFinalizedProgress(stepName, "StopProgress");
    if (!running) return;
    Log.Debug(Text("Progress Stopped.Name:{0} Status:{1}", stepName, std::to_string(status)));
    // The record is moved out first, because running points into the map entry that is erased two
    // lines below.
    PlayerProgress record = std::move(*running);
    record.Finalize(status);
    _running.erase(stepName);
    // A stopped step must not come back as running after a restart.
    if (_isPersistent) WriteRunningSnapshot();
    SendProgress(record);
    // Status 1 on a step whose name contains an L, as the names from LevelStepName do, moves the
    // stored level up by one: with 3 stored, it becomes 4.
    if (status == 1 && stepName.find('L') != std::string::npos) Preferences::SetInt(ProgressLevel, CurrentProgressLevel() + 1);
}

// ---- sending ----

void KavGmPlayerProgress::SendProgress(const PlayerProgress& record) {
    // While a routine is sending, the record is parked in _waiting, which EndUpload later merges
    // into _finalized. Both paths save, so a record survives a restart wherever it is held.
    if (CoroutineController::IsCoroutineRunning(SendCoroutineKey)) {
        _waiting.push_back(record);
        SaveProgress();
        return;
    }
    _finalized.Merge(record);
    SaveProgress();
    SendProgress();
}

void KavGmPlayerProgress::SendProgress() {
    if (!HasUnsent()) {
        Log.Error("PlayerProgressCollection is EMPTY", "SendProgress");
        return;
    }
    // One upload at a time; the one running sends the rest when it is done.
    if (CoroutineController::IsCoroutineRunning(SendCoroutineKey)) return;
    // The null request tells the routine to do its own checks and start the upload itself.
    CoroutineController::StartCoroutine(SendProgressRoutine(nullptr).DeclaredBy("KavGmPlayerProgress"), SendCoroutineKey, false);
}

Platform::Routine KavGmPlayerProgress::SendProgressRoutine(std::shared_ptr<Platform::HttpRequest> started) {
    std::shared_ptr<Platform::HttpRequest> request = std::move(started);
    // There are two ways in. Without a request the routine checks the client's state and begins an
    // upload; with one, which SendPendingNow has already started, it only waits and finishes.
    if (!request) {
        if (!KavGm::IsInitialized()) {
            Log.Error("KavGm is NOT Initialized yet!");
            // The flag keeps several failed attempts from queuing several callbacks. It is cleared
            // when the callback runs.
            if (!_sendAfterInitializeRegistered) {
                _sendAfterInitializeRegistered = true;
                std::weak_ptr<bool> alive = _alive;
                KavGm::DoAfterInitialized([this, alive] {
                    if (alive.expired()) return;
                    _sendAfterInitializeRegistered = false;
                    if (HasUnsent()) SendProgress();
                });
            }
            // Nothing went out: what waited for this attempt joins the batch.
            for (const auto& w : _waiting) _finalized.Merge(w);
            _waiting.clear();
            SaveProgress();
            co_return;
        }
        // With tracking switched off in the game settings, finished, waiting, frozen and running
        // steps are all dropped, in memory and in preferences.
        if (!_isTrackProgressActive) {
            Log.Error("Player Progress is disabled in GM. Please enable it.");
            _waiting.clear();
            _running.clear();
            _finalized.Clear();
            _frozen.reset();
            DeleteProgress(true);
            co_return;
        }
        if (!HasUnsent()) co_return; // delivered since this routine was started
        request = BeginUpload();
    }
    auto done = Platform::WaitForRequest(request);
    co_yield std::move(done);
    EndUpload(request);
}

// Callers check HasUnsent first, so there is either a frozen batch to repeat or at least one
// finalized record to freeze.
std::shared_ptr<Platform::HttpRequest> KavGmPlayerProgress::BeginUpload() {
    // Sent before and not known to be delivered: whatever happened to it, this is a repeat.
    const bool retry = _frozen.has_value();
    if (!_frozen) {
        // The batch freezes as it first goes out: the tracker may take it although its reply is
        // lost, so it is sent again exactly so, and later steps wait for the next batch.
        PlayerProgressUpload upload;
        upload.key = KavGmHelper::NewIdempotencyKey();
        const auto& all = _finalized.Records();
        // The earliest records go first. If the limit were 50 and 70 records were there, 50 would
        // be frozen and 20 would stay in _finalized for the next batch.
        upload.records.assign(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(std::min(all.size(), MaxRecordsPerUpload)));
        _finalized.Remove(upload.records);
        _frozen = std::move(upload);
        // Saved before the request goes out, so a run that ends in between finds the same records
        // under the same key and repeats them unchanged.
        SaveProgress();
    }
    Platform::HttpForm form = KavGm::CreateRequest();
    form.emplace_back("playerId", std::to_string(KavGm::PlayerId()));
    form.emplace_back("progress", ToProgressJson(_frozen->records));
    Platform::HttpOptions options;
    // The interval is in seconds and the timeout in milliseconds, so a request may take as long as
    // a retry waits.
    options.timeoutMs = static_cast<int>(RetryInterval * 1000);
    options.chunkedTransfer = false;
    options.useHttpContinue = false;
    options.headers.emplace_back(KavGmHelper::IdempotencyKeyHeader, _frozen->key);
    // Kept as the current upload, so that SendPendingNow can see one is under way and EndUpload
    // can recognize it.
    _upload = Platform::Http::PostForm(KavGm::KavGmTrackerUrl() + UploadPath, form, options);
    Log.Debug("Sending UpdatePlayerProgress request");
    Log.Debug(std::string(KavGmHelper::IdempotencyKeyHeader) + ": " + _frozen->key + ", records: " +
                  std::to_string(_frozen->records.size()) + (retry ? ", sent again" : ""),
              "SendProgress");
    KavGmRequestLog::Sent(UploadPath, retry);
    return _upload;
}

// Returns true unless the batch has to be sent again. A request that is no longer the current one
// has been dealt with already, so it is passed over and its reply is not processed twice.
bool KavGmPlayerProgress::EndUpload(const std::shared_ptr<Platform::HttpRequest>& request) {
    if (!request || request != _upload) return true;
    _upload.reset();
    // Only "try again": a reply that cannot be read or whose code reads as -1 (a missing or
    // unreadable code is -1 too). Any other reply means the tracker has the batch.
    std::optional<KavGmParameters> parameters;
    // Code 0 and a code such as 7 both clear the frozen batch below; only -1 keeps it for another
    // try.
    const bool failed = KavGmHelper::GetServerReturnCode(request->Text(), parameters) == -1;
    const std::string rejected = Text("UpdatePlayerProgress REJECTED! responseCode: {0} errorCode: {1}",
                                      std::to_string(request->ResponseCode()),
                                      KavGmHelper::ForLog(request->Text().empty() ? request->Error() : request->Text()));
    std::weak_ptr<bool> alive = _alive;
    if (failed) {
        Log.Error(rejected);
        KavGmRequestLog::Failed(UploadPath);
        // The timer runs under its own key so that SendPendingNow can cancel the wait and send at
        // once.
        CoroutineController::DoAfterGivenTime(
            RetryInterval,
            [this, alive] {
                if (!alive.expired() && HasUnsent()) SendProgress();
            },
            std::string(RetryCoroutineKey), true);
    } else {
        if (request->ResponseCode() != 200) Log.Error(rejected);
        _frozen.reset();
    }
    // Whether or not the upload worked, waiting records go into _finalized and not into _frozen,
    // whose content must stay as it was sent.
    for (const auto& w : _waiting) {
        Log.Debug("Adding Waiting Progress: " + w.Key() + " to Finalized Dictionary");
        _finalized.Merge(w);
    }
    _waiting.clear();
    // Comes after the batch is dropped and the waiting records are merged, so that storage takes
    // in both changes at once.
    SaveProgress();
    if (!failed && !_finalized.Empty()) {
        // EndUpload can be running inside the send routine, and SendProgress returns while that
        // routine is active. The next batch is therefore started from a later callback.
        CoroutineController::DoAfterFixedUpdate([this, alive] {
            if (!alive.expired() && HasUnsent()) SendProgress();
        });
    }
    return !failed;
}

// Returns true while an upload is still on its way. False means there was nothing to send, sending
// is not possible now, the last upload failed, or the new request was already done.
bool KavGmPlayerProgress::SendPendingNow() {
    if (_upload) {
        if (!_upload->IsDone()) return true;
        // The routine waiting for it would take it in on the next frame, which may not come.
        const std::shared_ptr<Platform::HttpRequest> request = _upload;
        // The routine is stopped because its remaining work, the call to EndUpload, is done right
        // here.
        if (CoroutineController::IsCoroutineRunning(SendCoroutineKey)) CoroutineController::StopCoroutine(SendCoroutineKey);
        if (!EndUpload(request)) return false; // the next start sends it again
    }
    // The same conditions as in SendProgressRoutine, checked here because a routine that gets a
    // started request skips them.
    if (!HasUnsent() || !KavGm::IsInitialized() || !_isTrackProgressActive) return false;
    // A routine started but not begun yet (it begins on the next frame) or a retry's wait.
    if (CoroutineController::IsCoroutineRunning(SendCoroutineKey)) CoroutineController::StopCoroutine(SendCoroutineKey);
    // This send takes the place of the retry, which would otherwise fire during it or after it.
    if (CoroutineController::IsCoroutineRunning(RetryCoroutineKey)) CoroutineController::StopCoroutine(RetryCoroutineKey);
    std::shared_ptr<Platform::HttpRequest> request = BeginUpload();
    // The request has already been started, so the new routine only waits for it and hands it to
    // EndUpload.
    CoroutineController::StartCoroutine(SendProgressRoutine(request).DeclaredBy("KavGmPlayerProgress"), SendCoroutineKey, false);
    return !request->IsDone();
}

// ---- storing ----

void KavGmPlayerProgress::SaveProgress() {
    // With nothing unsent the stored entry is removed instead of being written empty. The false
    // leaves the snapshot of running steps alone.
    if (!HasUnsent() && _waiting.empty()) {
        DeleteProgress(false);
        return;
    }
    std::vector<std::pair<std::string, PlayerProgress>> entries;
    entries.reserve(_finalized.Count() + _waiting.size());
    for (const auto& r : _finalized.Records()) entries.emplace_back(r.Key(), r);
    // Waiting records are stored as ordinary entries after the finalized ones. The distinction is
    // not needed after a restart, when no routine is sending.
    for (const auto& r : _waiting) entries.emplace_back(r.Key(), r);
    // One write: the frozen batch, its key and the rest can only be stored together.
    Preferences::SetString(PlayerProgressKey, ToStoredJson(entries, _frozen ? &*_frozen : nullptr));
}

void KavGmPlayerProgress::SaveNonFinalizedProgress() {
    for (auto& [name, record] : _running) record.SaveDuration();
    WriteRunningSnapshot();
}

// Callers check _isPersistent first. An empty map deletes the stored entry, otherwise the last
// stopped step would return as running in the next run.
void KavGmPlayerProgress::WriteRunningSnapshot() {
    if (_running.empty()) {
        if (Preferences::HasKey(NonFinalizedPlayerProgressKey)) Preferences::DeleteKey(NonFinalizedPlayerProgressKey);
        return;
    }
    std::vector<std::pair<std::string, PlayerProgress>> entries;
    for (const auto& [name, record] : _running) {
        PlayerProgress copy;
        copy.stepName = record.stepName;
        copy.stepCount = record.stepCount;
        // The copy takes the time up to now, so writing a snapshot changes nothing in the running
        // record.
        copy.stepDuration = record.DurationSoFar();
        copy.status = record.status;
        entries.emplace_back(name, std::move(copy));
    }
    // Sorting by step name keeps the stored text independent of the map's own order.
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    Preferences::SetString(NonFinalizedPlayerProgressKey, ToStoredJson(entries));
}

// Finished progress is always removed. The snapshot of running steps goes only on request and only
// with persistence on.
void KavGmPlayerProgress::DeleteProgress(bool includingRunning) {
    if (Preferences::HasKey(PlayerProgressKey)) Preferences::DeleteKey(PlayerProgressKey);
    if (includingRunning && _isPersistent && Preferences::HasKey(NonFinalizedPlayerProgressKey))
        Preferences::DeleteKey(NonFinalizedPlayerProgressKey);
}

void KavGmPlayerProgress::PauseAllProgresses() {
    // Running durations are stored on each pause or loss of focus, since the run may end in the
    // background without another chance.
    if (_isPersistent) SaveNonFinalizedProgress();
    for (auto& [name, record] : _running) record.Pause();
}

void KavGmPlayerProgress::ResumeAllProgresses() {
    // Pause and focus events both lead here, so one return to the game can resume the same record
    // twice.
    for (auto& [name, record] : _running) record.Resume();
}

} // namespace KavroGM
