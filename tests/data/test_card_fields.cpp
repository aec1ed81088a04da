// The health card's fields are one list (CardMerge::fields). Every column of health_records
// but the row's own bookkeeping is a field of it, and every field travels: the upload body
// carries it, a stored value reaches the backend, and a value changed only in the cloud comes
// back into the row. Each row of these tables names its column or field, so a field left out
// of one of them fails here under its own name.

#include "data/card_merge.h"
#include "data/card_save.h"
#include "data/db_tables.h"
#include "data/row_upload.h"
#include "data/sync_service.h"
#include "data/upload_session.h"
#include "sync_test_fixture.h"

using namespace synctest;

namespace {
const QString kM = QStringLiteral("2021001");

// The columns that are the row's own and not the card's.
const QStringList kBookkeeping{QStringLiteral("id"),         QStringLiteral("timestamp"),
                               QStringLiteral("matricula"),  QStringLiteral("synced"),
                               QStringLiteral("cloud_base"), QStringLiteral("cloud_conflict")};

const CardMerge::Field* fieldOf(const QString& member) {
    for (const CardMerge::Field& f : CardMerge::fields())
        if (member == QLatin1String(f.member))
            return &f;
    return nullptr;
}

// A value of the field's kind no other field of a test card holds. A text is written as a
// JSON list of one text, which the attachments' list needs and any other text takes as is.
OJson sampleOf(const CardMerge::Field& f, int variant) {
    if (f.column->kind() == ColumnKind::Integer)
        return 40 + variant;
    OJson list = OJson::array();
    list.push_back(ss(QStringLiteral("Muestra %1 %2").arg(QLatin1String(f.member)).arg(variant)));
    return list.dump();
}

void addFieldRows() {
    QTest::addColumn<QString>("member");
    for (const CardMerge::Field& f : CardMerge::fields())
        QTest::newRow(f.member) << QString::fromLatin1(f.member);
}
} // namespace

class TestCardFields : public QObject {
    Q_OBJECT

    SyncFixture fx;

    // A pending card of kM, every field stored as the card map holds it, `member` set to
    // `value`.
    qint64 storeCard(const QString& member, const OJson& value) {
        OJson card = sampleCard();
        card[ss(member)] = value;
        HealthRecordsCompanion row = CardMerge::fieldsFrom(card, CardMerge::members());
        row.matricula = kM;
        row.timestamp = at(10, 9);
        row.synced = false;
        return runTask(fx.db->into(fx.db->healthRecords).insert(row));
    }
    RowUploadOutcome upload(qint64 id) {
        UploadSession session;
        return runTask(RowUpload::card(fx.db.get(), session, id));
    }
    OJson cloudCard() {
        const std::optional<OJson> card = fx.backend.api().cardOf(ss(kM));
        return card ? *card : OJson();
    }
    HealthRecord storedRow() { return *runTask(CardSave::byMatricula(fx.db.get(), kM)); }

private slots:
    void initTestCase() { fx.startCase(); }
    void cleanupTestCase() { fx.endCase(); }
    void init() { fx.startSyncTest(); }
    void cleanup() { fx.endSyncTest(); }

    void everyCardColumnIsAField_data() {
        QTest::addColumn<int>("index");
        const QList<const Column*>& columns = Tables::healthRecords().columns();
        for (int i = 0; i < columns.size(); ++i)
            if (!kBookkeeping.contains(columns[i]->name()))
                QTest::newRow(qPrintable(columns[i]->name())) << i;
    }
    void everyCardColumnIsAField() {
        QFETCH(int, index);
        const Column* column = Tables::healthRecords().columns()[index];
        int found = 0;
        for (const CardMerge::Field& f : CardMerge::fields()) {
            if (f.column != column)
                continue;
            ++found;
            // The member is the column's field name: the row's JSON form and the card's agree.
            QCOMPARE(QString::fromLatin1(f.member), column->field());
            QVERIFY(!f.label.isEmpty());
        }
        QVERIFY2(found == 1, qPrintable(QStringLiteral("%1 is %2 times in CardMerge::fields()")
                                            .arg(column->name())
                                            .arg(found)));
    }

    // The body of an upload holds the matrícula, then every field in the list's order.
    void theUploadBodyHoldsEveryField_data() { addFieldRows(); }
    void theUploadBodyHoldsEveryField() {
        QFETCH(QString, member);
        const CardMerge::Field* f = fieldOf(member);
        QVERIFY(f);
        OJson card = OJson::object();
        card[f->member] = sampleOf(*f, 1);
        const HealthRecord row =
            CardMerge::applied(HealthRecord{}, CardMerge::fieldsFrom(card, {member}));
        const CarnetData body = SyncService::cardPayload(row);
        QCOMPARE(body.at(f->member), sampleOf(*f, 1));
        QStringList expected{QStringLiteral("matricula")};
        expected << CardMerge::members();
        QCOMPARE(keysOf(body), expected);
    }

    // A value stored here reaches the backend's card, over HTTP.
    void aStoredValueReachesTheCloud_data() { addFieldRows(); }
    void aStoredValueReachesTheCloud() {
        QFETCH(QString, member);
        const CardMerge::Field* f = fieldOf(member);
        QVERIFY(f);
        const qint64 id = storeCard(member, sampleOf(*f, 1));
        QCOMPARE(upload(id).kind, RowUploadOutcome::Kind::Sent);
        QCOMPARE(cloudCard().value(f->member, OJson()), sampleOf(*f, 1));
    }

    // A value another computer changed in the cloud is kept, and written into the row.
    void aValueChangedInTheCloudComesBack_data() { addFieldRows(); }
    void aValueChangedInTheCloudComesBack() {
        QFETCH(QString, member);
        const CardMerge::Field* f = fieldOf(member);
        QVERIFY(f);
        const qint64 first = storeCard(member, sampleOf(*f, 1));
        QCOMPARE(upload(first).kind, RowUploadOutcome::Kind::Sent);
        QVERIFY(fx.backend.api().changeCard(ss(kM), {{f->member, sampleOf(*f, 2)}}));
        // An edit of another field here, so the card goes up again.
        const CardMerge::Field* other =
            &CardMerge::fields()[f == &CardMerge::fields().first() ? 1 : 0];
        CardSave::Edit edit;
        OJson typed = SyncService::cardPayload(storedRow());
        typed[other->member] = sampleOf(*other, 3);
        HealthRecordsCompanion row = CardMerge::fieldsFrom(typed, CardMerge::members());
        row.timestamp = at(11, 9);
        edit.card = HealthRecordsCompanion::insert(kM, *row.nombreCompleto.value(),
                                                   *row.correo.value(), row);
        edit.changed = {QString::fromLatin1(other->member)};
        const qint64 second = runTask(CardSave::write(fx.db.get(), std::move(edit))).id;
        const RowUploadOutcome outcome = upload(second);
        QCOMPARE(outcome.kind, RowUploadOutcome::Kind::Sent);
        QVERIFY(outcome.keptFromCloud.contains(member));
        QCOMPARE(SyncService::cardPayload(storedRow()).at(f->member), sampleOf(*f, 2));
        QCOMPARE(cloudCard().value(f->member, OJson()), sampleOf(*f, 2));
        QCOMPARE(cloudCard().value(other->member, OJson()), sampleOf(*other, 3));
    }
};

QTEST_GUILESS_MAIN(TestCardFields)
#include "test_card_fields.moc"
