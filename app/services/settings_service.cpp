#include "services/settings_service.h"
#include "models/json_types.h"
#include "services/preferences_store.h"
#include "services/storage_service.h"
#include "services/store_keys.h"
#include <QTimer>

namespace plumleaf {
namespace {

const QString& kSettingsKey = store_keys::settings;
const QString& kSaveLocationKey = store_keys::saveLocation;

double readNumber(const Json& object, const char* key, double fallback)
{
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return fallback;
    if (!it->is_number())
        throw JsonShapeError(key, std::string("expected a number, found ") + it->type_name());
    return it->get<double>();
}

bool readBool(const Json& object, const char* key, bool fallback)
{
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return fallback;
    if (!it->is_boolean())
        throw JsonShapeError(key, std::string("expected true or false, found ") + it->type_name());
    return it->get<bool>();
}

struct Values {
    QString saveLocation;
    QString audioQuality;
    double volume;
    double textSize;
    bool confirmDeletes;
    QString spellLanguage;
};

// Throws on text that is not a JSON object or holds a value of the wrong kind; assigns nothing.
Values parseSettings(const QString& text)
{
    const Json object = parseStoredJson(toUtf8(text));
    if (!object.is_object())
        throw JsonShapeError("settings", std::string("expected an object, found ") + object.type_name());
    return Values{readText(object, "saveLocation"), readText(object, "audioQuality", QStringLiteral("high")),
                  readNumber(object, "volume", 1.0), readNumber(object, "textSize", 18.0),
                  readBool(object, "confirmDeletes", true),
                  // Added later: a settings text from before has none and keeps the default.
                  readText(object, "spellLanguage", QStringLiteral("en_US"))};
}
} // namespace

PlumSettings& PlumSettings::instance()
{
    static PlumSettings settings;
    return settings;
}

QString PlumSettings::toJsonText() const
{
    // nlohmann writes doubles in the shortest form that reads back the same, whole ones as 18.0.
    const Json object{{"saveLocation", toUtf8(saveLocation)},
                      {"audioQuality", toUtf8(audioQuality)},
                      {"volume", volume},
                      {"textSize", textSize},
                      {"confirmDeletes", confirmDeletes},
                      {"spellLanguage", toUtf8(spellLanguage)}};
    return fromUtf8(dumpCompact(object));
}

// A settings text that cannot be used is kept in a rescue file and the settings start as if none
// were stored (the save location still comes from its mirror key); the user is told once.
// A store that cannot be read at all (another program holds it) leaves the defaults in use but
// nothing is written over the stored settings until a later attempt has read them.
QCoro::Task<void> PlumSettings::load()
{
    m_loadNotice.clear();
    const PreferencesStore::Read stored = co_await PreferencesStore::read(kSettingsKey);
    if (stored.status == PreferencesStore::Read::Unavailable) {
        m_unread = true;
        m_loadNotice = QStringLiteral("Your settings could not be read because another program is using Plumleaf's "
                                      "settings file. The usual settings are used for now; yours are not changed, and "
                                      "Plumleaf keeps trying to read them.");
        scheduleRetry();
        emit changed();
        co_return;
    }
    co_await apply(stored.value);
    emit changed();
}

QCoro::Task<void> PlumSettings::apply(QString stored)
{
    bool useStored = !stored.isEmpty();
    if (useStored) {
        std::optional<Values> parsed;
        try {
            parsed = parseSettings(stored);
        } catch (const std::exception&) {
        }
        if (parsed) {
            saveLocation = parsed->saveLocation;
            audioQuality = parsed->audioQuality;
            volume = parsed->volume;
            textSize = parsed->textSize;
            confirmDeletes = parsed->confirmDeletes;
            spellLanguage = parsed->spellLanguage;
        } else {
            useStored = false;
            if (!stored.trimmed().isEmpty()) {
                const QByteArray bytes = stored.toUtf8();
                const std::optional<QString> kept = co_await StorageService::keepUnreadable(kSettingsKey, bytes);
                m_loadNotice = kept ? QStringLiteral("Your settings could not be read, so the usual settings are used. "
                                                     "The old settings were kept in %1.")
                                          .arg(*kept)
                                    : QStringLiteral("Your settings could not be read, so the usual settings are used.");
            }
        }
    }
    if (!useStored) {
        const std::optional<QString> mirrored = co_await PreferencesStore::get(kSaveLocationKey);
        saveLocation = mirrored.value_or(QString());
    }
    m_unread = false;
    co_await _mirrorLocation();
}

void PlumSettings::scheduleRetry()
{
    QTimer::singleShot(kRetryMs, this, [this, generation = m_generation] {
        if (generation == m_generation && m_unread)
            m_retry = retryLoad();
    });
}

QCoro::Task<void> PlumSettings::retryLoad()
{
    const PreferencesStore::Read stored = co_await PreferencesStore::read(kSettingsKey);
    if (stored.status == PreferencesStore::Read::Unavailable) {
        scheduleRetry();
        co_return;
    }
    co_await apply(stored.value);
    emit changed();
}

QCoro::Task<void> PlumSettings::save()
{
    // Until the stored settings were read, writing would put the defaults over them.
    if (m_unread) {
        emit changed();
        co_return;
    }
    const QString text = toJsonText();
    co_await PreferencesStore::set(kSettingsKey, text);
    co_await _mirrorLocation();
    emit changed();
}

void PlumSettings::setTextSize(double value)
{
    textSize = value;
    emit changed();
}

void PlumSettings::setVolume(double value)
{
    volume = value;
    emit changed();
}

QCoro::Task<void> PlumSettings::_mirrorLocation()
{
    // Written only when it changes: a start that changes nothing writes nothing (and makes no
    // store on a first start). An absent key reads as the empty location.
    const PreferencesStore::Read stored = co_await PreferencesStore::read(kSaveLocationKey);
    const bool same = stored.status != PreferencesStore::Read::Unavailable && stored.utf8 && stored.value == saveLocation
        && (stored.status == PreferencesStore::Read::Found || saveLocation.isEmpty());
    if (!same)
        co_await PreferencesStore::set(kSaveLocationKey, saveLocation);
}

void PlumSettings::resetForTesting()
{
    saveLocation.clear();
    audioQuality = QStringLiteral("high");
    volume = 1.0;
    textSize = 18.0;
    confirmDeletes = true;
    spellLanguage = QStringLiteral("en_US");
    m_loadNotice.clear();
    m_unread = false;
    ++m_generation;
}
} // namespace plumleaf
