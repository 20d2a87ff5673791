#include <pqxx/pqxx>

#include <string>
#include <unordered_map>

#include "tracker/Database.h"

namespace Tracker {

std::unique_ptr<Db> OpenPostgres(const std::string& url, DbAccess access);

namespace {

class PostgresDb final : public Db {
public:
    PostgresDb(const std::string& url, DbAccess access) try : _conn(url) {
        Script("SET client_min_messages = warning");
        if (access == DbAccess::ReadOnly) Script("SET default_transaction_read_only = on");
    } catch (const std::exception& e) {
        // libpq's messages name host and port, never the password.
        throw DbError(std::string("cannot connect to PostgreSQL: ") + e.what());
    }

    DbKind Kind() const override { return DbKind::Postgres; }

    bool Healthy() const override { return !_broken && _conn.is_open(); }

    void Script(const std::string& sql) override {
        Guard([&] {
            pqxx::nontransaction tx(_conn);
            tx.exec(sql);
        });
    }

    Rows Run(const std::string& sql, const std::vector<Value>& params) override {
        Rows rows;
        Guard([&] {
            const std::string& name = Prepare(sql);
            std::vector<std::string> texts(params.size());
            std::vector<const char*> pointers(params.size(), nullptr);
            for (size_t i = 0; i < params.size(); ++i) {
                const Value& v = params[i];
                if (auto p = std::get_if<int64_t>(&v)) texts[i] = std::to_string(*p);
                else if (auto d = std::get_if<double>(&v)) texts[i] = pqxx::to_string(*d);
                else if (auto s = std::get_if<std::string>(&v)) texts[i] = *s;
                else continue;
                pointers[i] = texts[i].c_str();
            }
            pqxx::nontransaction tx(_conn);
            const pqxx::result result = tx.exec_prepared(name, pqxx::prepare::make_dynamic_params(pointers));
            rows.reserve(result.size());
            for (const auto& r : result) {
                Row row;
                row.cols.reserve(r.size());
                for (const auto& field : r) {
                    if (field.is_null()) {
                        row.cols.emplace_back(std::monostate{});
                        continue;
                    }
                    const pqxx::oid type = field.type();
                    // int2, int4, int8; float4, float8, numeric
                    if (type == 20 || type == 21 || type == 23) row.cols.emplace_back(field.as<int64_t>());
                    else if (type == 700 || type == 701 || type == 1700) row.cols.emplace_back(field.as<double>());
                    else row.cols.emplace_back(std::string(field.c_str(), field.size()));
                }
                rows.push_back(std::move(row));
            }
        });
        return rows;
    }

private:
    template <class F> void Guard(F&& f) {
        try {
            f();
        } catch (const pqxx::broken_connection& e) {
            _broken = true;
            throw DbError(std::string("PostgreSQL connection lost: ") + e.what());
        } catch (const DbError&) {
            throw;
        } catch (const std::exception& e) {
            throw DbError(e.what());
        }
    }

    const std::string& Prepare(const std::string& sql) {
        auto it = _statements.find(sql);
        if (it != _statements.end()) return it->second;
        std::string name = "s" + std::to_string(_statements.size() + 1);
        _conn.prepare(name, sql);
        return _statements.emplace(sql, std::move(name)).first->second;
    }

    pqxx::connection _conn;
    bool _broken = false;
    std::unordered_map<std::string, std::string> _statements;
};

} // namespace

std::unique_ptr<Db> OpenPostgres(const std::string& url, DbAccess access) { return std::make_unique<PostgresDb>(url, access); }

} // namespace Tracker
