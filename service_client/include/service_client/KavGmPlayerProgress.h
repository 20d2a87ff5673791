#pragma once
// Player progress: measures named steps (the time to the first level, each level attempt),
// merges finished ones into a batch by step and status, and uploads the batch to the tracker
// ("/updatePlayerProgress") with retries every 10 s of real time. Finished records are kept in
// the preferences store from the moment they exist until the tracker has taken them, so a quit
// or a killed process loses none; running steps are kept across restarts in persistent mode.
//
// Each step reaches the tracker once. When an upload first goes out its batch is frozen: the
// records and a new Idempotency-Key are stored together, and every retry, also after a restart,
// sends that same body with that same key, so the tracker can tell a repeat from a new batch.
// Steps that finish meanwhile never join a frozen batch (it may already be counted); they go out
// in the next one, with a key of its own.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <unordered_map>
#include <vector>

#include "foundation/KavLog.h"
#include "platform/core/Routine.h"
#include "platform/core/StaticEvent.h"
#include "platform/os/Http.h"
#include "service_client/PlayerProgress.h"

namespace KavroGM {

// Finished records in the order they first arrived, merged by Key.
class PlayerProgressBatch {
public:
    // Adds the record, or its count and duration to the one with the same Key.
    void Merge(const PlayerProgress& record);
    // Removes the records of these keys (one pass, however many).
    void Remove(const std::vector<PlayerProgress>& delivered);
    void Clear();
    bool Empty() const { return _records.empty(); }
    size_t Count() const { return _records.size(); }
    const std::vector<PlayerProgress>& Records() const { return _records; }
    const PlayerProgress* Find(const std::string& key) const;

private:
    std::vector<PlayerProgress> _records;
    std::unordered_map<std::string, size_t> _index;
};

// A batch as its upload carries it: frozen when first sent, then sent unchanged until delivered.
struct PlayerProgressUpload {
    std::string key; // the Idempotency-Key
    std::vector<PlayerProgress> records;
};

class KavGmPlayerProgress {
public:
    static constexpr const char* PlayerProgressKey = "gmPlayerProgress";
    static constexpr const char* NonFinalizedPlayerProgressKey = "gmNonFinalizedPlayerProgress";
    // Where a stored text that cannot be read back is moved, so it is neither lost nor retried.
    static constexpr const char* UnreadablePlayerProgressKey = "gmPlayerProgressUnreadable";
    static constexpr const char* UnreadableNonFinalizedPlayerProgressKey = "gmNonFinalizedPlayerProgressUnreadable";
    // The member of the stored batch that names the frozen upload's key and record count.
    static constexpr const char* InFlightMember = "_inFlight";
    static constexpr const char* RetryCoroutineKey = "gmRetrySendProgress";
    static constexpr const char* SendCoroutineKey = "gmSendProgress";
    static constexpr const char* GameStartKey = "gmProgressGameStart";
    static constexpr const char* ProgressLevel = "gmProgressLevel";
    static constexpr const char* GameStartStep = "GameStart";
    static constexpr const char* UploadPath = "/updatePlayerProgress";
    static constexpr float RetryInterval = 10;
    // Records in one upload; a larger batch goes in several (the tracker takes at most 500).
    static constexpr size_t MaxRecordsPerUpload = 250;

    explicit KavGmPlayerProgress(bool persistentProgressEnabled);
    ~KavGmPlayerProgress();
    KavGmPlayerProgress(const KavGmPlayerProgress&) = delete;
    KavGmPlayerProgress& operator=(const KavGmPlayerProgress&) = delete;

    void StartProgress();
    void StartProgress(int32_t level);
    void PauseProgress();
    void PauseProgress(int32_t level);
    void ResumeProgress();
    void ResumeProgress(int32_t level);
    void StopProgress(int32_t status);
    void StopProgress(int32_t level, int32_t status);

    // "L" + the level with at least three digits.
    static std::string LevelStepName(int32_t level);
    // The stored level the forms without a level use.
    static int32_t CurrentProgressLevel();

    // What is not yet delivered: the frozen batch, the batch and the records waiting for the
    // upload in flight.
    size_t PendingRecordCount() const { return (_frozen ? _frozen->records.size() : 0) + _finalized.Count() + _waiting.size(); }
    // The batch an upload has carried and every retry carries again; nothing before the first
    // upload and once the tracker has it.
    const std::optional<PlayerProgressUpload>& FrozenUpload() const { return _frozen; }
    // Finished records not in the frozen batch: they go out in a later one.
    const PlayerProgressBatch& FinalizedBatch() const { return _finalized; }
    const std::vector<PlayerProgress>& WaitingRecords() const { return _waiting; }
    const std::unordered_map<std::string, PlayerProgress>& RunningSteps() const { return _running; }
    bool IsTrackProgressActive() const { return _isTrackProgressActive; }
    bool IsPersistent() const { return _isPersistent; }

    // The "progress" field of an upload: a JSON array of records.
    static std::string ToProgressJson(const std::vector<PlayerProgress>& records);
    // The stored form of a set of records: {"_keys":[...],"_values":[...]}. With a frozen
    // upload its records come first and "_inFlight":{"key":...,"count":...} says how many they
    // are (a reader that knows only the two lists still finds every record).
    static std::string ToStoredJson(const std::vector<std::pair<std::string, PlayerProgress>>& entries,
                                    const PlayerProgressUpload* upload = nullptr);
    // False when the text is not that form with readable records. The frozen upload's records
    // go to `upload` when it is given, the others to `records`.
    static bool FromStoredJson(const std::string& text, std::vector<PlayerProgress>& records,
                               std::optional<PlayerProgressUpload>* upload = nullptr);

    // For a moment with no frames to follow (the run ends; the application goes to the
    // background and may never come back): takes in the reply of the upload in flight once it
    // has arrived, and sends the next batch at once, without waiting for the retry's 10 s or
    // the next frame. A failed reply taken in here is not repeated here. True while an upload
    // is in flight; call it again after waiting on the network.
    bool SendPendingNow();

private:
    void StartProgress(const std::string& stepName);
    void PauseProgress(const std::string& stepName);
    void ResumeProgress(const std::string& stepName);
    void StopProgress(const std::string& stepName, int32_t status);
    PlayerProgress* GetNonFinalizedProgress(const std::string& stepName, const char* caller);
    bool CheckLevel(int32_t level) const;

    void SendProgress(const PlayerProgress& record);
    void SendProgress();
    // `started`: an upload BeginUpload has sent already, only to be waited for.
    Platform::Routine SendProgressRoutine(std::shared_ptr<Platform::HttpRequest> started);
    bool HasUnsent() const { return _frozen || !_finalized.Empty(); }
    // Freezes the batch if none is frozen, and sends the frozen one.
    std::shared_ptr<Platform::HttpRequest> BeginUpload();
    // Applies the reply of the upload in flight; false when it counts as failed. Nothing when
    // that reply was taken in already.
    bool EndUpload(const std::shared_ptr<Platform::HttpRequest>& request);

    void PauseAllProgresses();
    void ResumeAllProgresses();
    void SaveProgress();
    void SaveNonFinalizedProgress();
    void DeleteProgress(bool includingRunning);
    // The running steps as they stand, without stopping them.
    void WriteRunningSnapshot();
    void LoadStored();

    KavroLog::KavLog Log{"KavGm", KavroLog::DebugLevels::Debug};
    std::unordered_map<std::string, PlayerProgress> _running;
    PlayerProgressBatch _finalized;
    std::vector<PlayerProgress> _waiting;
    std::optional<PlayerProgressUpload> _frozen;
    std::shared_ptr<Platform::HttpRequest> _upload; // in flight, its reply not taken in yet
    bool _isTrackProgressActive = false;
    bool _isPersistent = false;
    bool _sendAfterInitializeRegistered = false;
    Platform::SubscriptionId _pauseSubscription = 0;
    Platform::SubscriptionId _focusSubscription = 0;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

} // namespace KavroGM
