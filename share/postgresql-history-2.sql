-- SPDX-License-Identifier: ISC
-- Quillmoor's shared history on PostgreSQL: from schema version 1 to version 2.
--
-- quillmoor-cli runs this (built into it) in one transaction after postgresql-history.sql on
-- a new database, and on a database of version 1 the first time a station opens it for
-- writing. By hand, as the schema's owner:
--
--     psql -h server -U admin -d dslwp -1 -f postgresql-history-2.sql
--
-- What it adds lets a program that plots the history keep the values of a channel on its own
-- machine and fetch again only what changed since:
--   records.changed     the transaction that last wrote the row, set by a trigger on every
--                       insert and update whoever makes them
--   history_identity    one row: an identity made with the history (a cache of another
--                       history is never taken for this one) and a count of removals, which
--                       grows with every DELETE or TRUNCATE of records

ALTER TABLE quillmoor.records ADD COLUMN changed xid8 NOT NULL DEFAULT pg_current_xact_id();
CREATE INDEX records_by_change ON quillmoor.records(store, changed);
CREATE INDEX records_by_written ON quillmoor.records(store, written);

CREATE FUNCTION quillmoor.note_change() RETURNS trigger
LANGUAGE plpgsql
SET search_path = pg_catalog, pg_temp
AS $$
BEGIN
    NEW.changed := pg_current_xact_id();
    RETURN NEW;
END
$$;
CREATE TRIGGER records_changed BEFORE INSERT OR UPDATE ON quillmoor.records
    FOR EACH ROW EXECUTE FUNCTION quillmoor.note_change();

CREATE TABLE quillmoor.history_identity(
    id uuid NOT NULL,
    removals bigint NOT NULL
);
INSERT INTO quillmoor.history_identity VALUES (gen_random_uuid(), 0);

CREATE FUNCTION quillmoor.note_removal() RETURNS trigger
LANGUAGE plpgsql
SET search_path = pg_catalog, pg_temp
AS $$
BEGIN
    UPDATE quillmoor.history_identity SET removals = removals + 1;
    RETURN NULL;
END
$$;
CREATE TRIGGER records_removed AFTER DELETE ON quillmoor.records
    FOR EACH STATEMENT EXECUTE FUNCTION quillmoor.note_removal();
CREATE TRIGGER records_truncated AFTER TRUNCATE ON quillmoor.records
    FOR EACH STATEMENT EXECUTE FUNCTION quillmoor.note_removal();

REVOKE ALL ON quillmoor.history_identity FROM PUBLIC;
DO $$ BEGIN
    IF EXISTS (SELECT FROM pg_roles WHERE rolname = 'quillmoor_reader') THEN
        GRANT SELECT ON quillmoor.history_identity TO quillmoor_reader;
    END IF;
END $$;

UPDATE quillmoor.schema_version SET version = 2;
