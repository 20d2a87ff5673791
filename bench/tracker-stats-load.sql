-- A large game for the stats benchmark, written straight into a tracker database made by
-- `roofshot-tracker game add Bench` (game 1) with an A/B test of two groups (test 1): 100,000
-- players who started over 90 days, about 240,000 player days, 500,000 sessions, 100,000
-- impression records and 1,000,000 progress records (ten levels a player). @TODAY@ is today's day
-- number; @NUMBERS@ fills bench_n with 1..1,000,000 in the database's own dialect. The levels'
-- roll-up is counted afterwards (`game rollup`), as after any bulk load.
CREATE TABLE bench_n (i BIGINT PRIMARY KEY);
@NUMBERS@;

INSERT INTO players (game_id, device_id, created_at, last_seen, starts, platform, device_os, device_model, client_version,
                     ab_test_id, ab_test_group)
SELECT 1, 'bench-' || i, (@TODAY@ - 89 + i % 90) * 86400000 + (i % 86400) * 1000, (@TODAY@ - 89 + i % 90) * 86400000, 1,
       1 + i % 2, CASE WHEN i % 2 = 0 THEN 'Android 13' ELSE 'iOS 17' END, 'Model ' || (i % 40), '1.' || (i % 3), 1, 1 + i % 2
FROM bench_n WHERE i <= 100000 ORDER BY i;

INSERT INTO player_days (player_id, game_id, day) SELECT i, 1, @TODAY@ - 89 + i % 90 FROM bench_n WHERE i <= 100000;
INSERT INTO player_days (player_id, game_id, day)
SELECT n.i, 1, @TODAY@ - 89 + n.i % 90 + k.k FROM bench_n n
JOIN (SELECT 1 AS k, 8 AS share UNION ALL SELECT 2, 6 UNION ALL SELECT 3, 5 UNION ALL SELECT 7, 4 UNION ALL SELECT 14, 3
      UNION ALL SELECT 30, 2) k ON (n.i * 7 + k.k) % 20 < k.share
WHERE n.i <= 100000 AND @TODAY@ - 89 + n.i % 90 + k.k <= @TODAY@;

INSERT INTO sessions (game_id, player_id, received_at, duration)
SELECT 1, (i - 1) % 100000 + 1,
       CASE WHEN @TODAY@ - 89 + ((i - 1) % 100000 + 1) % 90 + (i - 1) / 100000 > @TODAY@ THEN @TODAY@
            ELSE @TODAY@ - 89 + ((i - 1) % 100000 + 1) % 90 + (i - 1) / 100000 END * 86400000 + 3600000,
       20 + i % 900
FROM bench_n WHERE i <= 500000 ORDER BY i;

INSERT INTO impressions (session_id, player_id, network, format, watch_count, revenue)
SELECT id, player_id, CASE WHEN id % 2 = 0 THEN 'netA' ELSE 'netB' END,
       CASE id % 3 WHEN 0 THEN 'Banner' WHEN 1 THEN 'Fullscreen' ELSE 'Rewarded Video' END, 1 + id % 3, 0.01 * (id % 7)
FROM sessions WHERE id % 5 = 0;

INSERT INTO progress (game_id, player_id, step_name, status, step_count, step_duration)
SELECT 1, (i - 1) / 10 + 1, CASE WHEN (i - 1) % 10 + 1 < 10 THEN 'L00' || ((i - 1) % 10 + 1) ELSE 'L010' END,
       CASE WHEN (((i - 1) / 10 + 1) * 7 + ((i - 1) % 10 + 1) * 3) % 10 < 8 THEN 1 ELSE 0 END,
       1 + ((i - 1) / 10 + (i - 1) % 10) % 3, 25 * (1 + ((i - 1) / 10 + (i - 1) % 10) % 3)
FROM bench_n WHERE i <= 1000000;

INSERT INTO step_names (game_id, step_name) SELECT DISTINCT 1, step_name FROM progress;
INSERT INTO game_steps (game_id, names, refused) VALUES (1, 10, 0) ON CONFLICT (game_id) DO UPDATE SET names = 10;
DROP TABLE bench_n;
-- A database in use has its planner statistics (autovacuum's analyze, SQLite's optimize).
ANALYZE;
