/*
 * Reads the previous version's named values by kind, and falls back to the caller's default
 * whenever a value is missing or of another kind. Text, Integer and Boolean go through typed,
 * which logs a kind mismatch once and returns nullptr. Binary does its own check so that it can
 * also turn down blocks longer than maxSize. The store is held by reference, so it must outlive
 * this object.
 */
#include "config/PreviousValues.h"

#include "platform/NamedValueStore.h"
#include "common/EventLog.h"

namespace orva::config {

using platform::NamedValueStore;

PreviousValues::PreviousValues(const NamedValueStore& store) : store_(store)
{
}

void PreviousValues::ReportProblems() const
{
    for (const std::string& problem : store_.Problems())
        common::WriteLog("Previous version settings, " + problem);
}

void PreviousValues::reportWrongKind(const std::string& name, const char* expected) const
{
    common::WriteLog("Previous version value \"" + name + "\" is not " + expected + "; the default is used");
}

const NamedValueStore::Value* PreviousValues::typed(const std::string& name, NamedValueStore::Kind kind,
                                                    const char* expected) const
{
    const NamedValueStore::Value* v = store_.Find(name);
    // A missing value is passed over silently; only one that is there with the wrong kind is
    // logged.
    if (v && v->kind != kind) {
        reportWrongKind(name, expected);
        return nullptr;
    }
    return v;
}

std::string PreviousValues::Text(const std::string& name, const std::string& fallback) const
{
    const NamedValueStore::Value* v = typed(name, NamedValueStore::Kind::String, "a text");
    return v ? v->text : fallback;
}

int PreviousValues::Integer(const std::string& name, int fallback) const
{
    const NamedValueStore::Value* v = typed(name, NamedValueStore::Kind::Integer, "a 32-bit integer");
    return v ? v->integer : fallback;
}

bool PreviousValues::Boolean(const std::string& name, bool fallback) const
{
    // Booleans are stored as integers, so the integer kind is asked for and any nonzero value
    // reads as true.
    const NamedValueStore::Value* v = typed(name, NamedValueStore::Kind::Integer, "a 32-bit integer");
    return v ? v->integer != 0 : fallback;
}

bool PreviousValues::Binary(const std::string& name, size_t maxSize, std::vector<std::uint8_t>& out) const
{
    const NamedValueStore::Value* v = store_.Find(name);
    if (!v)
        return false;
    if (v->kind != NamedValueStore::Kind::Binary || v->bytes.size() > maxSize) {
        reportWrongKind(name, ("binary data of at most " + std::to_string(maxSize) + " bytes").c_str());
        // On every false return, out keeps whatever it held before.
        return false;
    }
    out = v->bytes;
    return true;
}

} // namespace orva::config
