-- SPDX-License-Identifier: ISC
-- Quillmoor's shared history on PostgreSQL, schema version 1.
--
-- quillmoor-cli runs this file (built into it) in one transaction when it first meets a
-- database without the schema and its role may create one ("quillmoor-cli history-admin
-- --history URL" does nothing else first). An administrator may run it by hand as well:
--
--     psql -h server -U admin -d dslwp -1 -f postgresql-history.sql
--
-- and then each step to a later version in turn (postgresql-history-2.sql, ...), as the
-- program runs them after this file.
--
-- The program then fills quillmoor.channels with the captions and units of its channels.
--
-- Everything lives in the schema "quillmoor":
--   records         one row per record, whatever station or file brought it (key: the
--                   record's identity; a frame's record is keyed by what its packet holds)
--   channels        channel number, store, place in a record's values, caption and unit
--   channel_values  a view with one row per record and channel, for psql, pandas or Grafana
--   station_roles   which role writes as which station
--   schema_version  the schema's version; a newer one than the program knows is refused
--
-- Nobody writes the tables directly: records come in through quillmoor.add_record, which
-- runs with its owner's rights, merges a record that is there already (the union of the
-- stations, every source, the earliest receive time) and takes the station of a station
-- role from the role, not from the caller. The roles (quillmoor-cli history-admin makes them):
--
--   quillmoor_reader          NOLOGIN; USAGE on the schema, SELECT on its tables and view
--   quillmoor_station_NAME    NOLOGIN; a reader that may EXECUTE quillmoor.add_record, and
--                             a row (role, NAME) in quillmoor.station_roles
--
-- A login role of a station is made a member of its station role by the administrator:
--     CREATE ROLE dk3wn LOGIN PASSWORD '...'; GRANT quillmoor_station_DK3WN TO dk3wn;

CREATE SCHEMA quillmoor;

CREATE TABLE quillmoor.schema_version(version integer NOT NULL);
INSERT INTO quillmoor.schema_version VALUES (1);

CREATE TABLE quillmoor.channels(
    channel integer PRIMARY KEY,
    store text NOT NULL, -- 'wod', 'transceiver', 'ebn0', 'beacon'
    slot integer NOT NULL, -- the channel's place in records.vals, from 1
    caption text NOT NULL,
    unit text NOT NULL
);

CREATE TABLE quillmoor.records(
    key bigint PRIMARY KEY,
    store text NOT NULL CHECK (store IN ('wod', 'transceiver', 'ebn0', 'beacon')),
    utc timestamptz NOT NULL, -- the earliest receive time any source gave
    read_time boolean NOT NULL, -- utc is the time a program read it, not a receive time
    date_inferred boolean NOT NULL, -- the source gave a time of day only
    stamp text NOT NULL, -- the time stamp text as the source gave it
    stations text[] NOT NULL, -- every station that received it, the first one first
    sources text[] NOT NULL, -- every source (log, capture, stream) that brought it
    source_utc timestamptz[] NOT NULL, -- the receive time each source gave
    source_read boolean[] NOT NULL, -- whether that time was a read time
    source_inferred boolean[] NOT NULL, -- whether its date was inferred
    vals double precision[] NOT NULL, -- the store's channels, from its first one
    written bigint GENERATED ALWAYS AS IDENTITY -- the order records came in
);
CREATE INDEX records_by_store_time ON quillmoor.records(store, utc);
CREATE INDEX records_by_time ON quillmoor.records(utc);

CREATE TABLE quillmoor.station_roles(
    role name PRIMARY KEY,
    station text NOT NULL UNIQUE
);

CREATE VIEW quillmoor.channel_values AS
SELECT r.utc AS time, r.store, c.channel, c.caption, c.unit, r.vals[c.slot] AS value,
    r.stations
FROM quillmoor.records r
JOIN quillmoor.channels c ON c.store = r.store;

-- Adds a record, or merges it into the one of the same key: its stations join the record's
-- (no name twice), its source joins the sources, and its receive time becomes the record's
-- when it is earlier (a read time never beats a receive time). The values of a record once
-- written are never changed. A station role's record names that station only, whatever
-- p_stations says. True when the record was new.
CREATE FUNCTION quillmoor.add_record(p_key bigint, p_store text, p_utc timestamptz,
    p_read_time boolean, p_date_inferred boolean, p_stamp text, p_stations text[],
    p_source text, p_vals double precision[])
RETURNS boolean
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = pg_catalog, pg_temp
AS $$
DECLARE
    own text[];
    chosen text[];
    added boolean;
BEGIN
    IF pg_has_role(session_user,
            (SELECT nspowner FROM pg_namespace WHERE nspname = 'quillmoor'), 'MEMBER') THEN
        chosen := coalesce(p_stations, '{}');
    ELSE
        SELECT array_agg(s.station) INTO own FROM quillmoor.station_roles s
        WHERE s.role IN (SELECT rolname FROM pg_roles)
            AND pg_has_role(session_user, s.role, 'MEMBER');
        IF own IS NULL THEN
            RAISE EXCEPTION 'role % writes for no station of this history', session_user
                USING ERRCODE = '42501';
        END IF;
        chosen := ARRAY(SELECT s FROM unnest(p_stations) s WHERE s = ANY (own));
        IF cardinality(chosen) = 0 THEN
            IF cardinality(own) > 1 THEN
                RAISE EXCEPTION 'role % writes for several stations; the record names none of them',
                    session_user USING ERRCODE = '42501';
            END IF;
            chosen := own;
        END IF;
    END IF;
    chosen := ARRAY(SELECT t.s FROM unnest(chosen) WITH ORDINALITY AS t(s, n)
        WHERE t.s <> '' GROUP BY t.s ORDER BY min(t.n));
    INSERT INTO quillmoor.records AS r (key, store, utc, read_time, date_inferred, stamp,
        stations, sources, source_utc, source_read, source_inferred, vals)
    VALUES (p_key, p_store, p_utc, p_read_time, p_date_inferred, p_stamp, chosen,
        ARRAY[p_source], ARRAY[p_utc], ARRAY[p_read_time], ARRAY[p_date_inferred], p_vals)
    ON CONFLICT (key) DO UPDATE SET
        stations = r.stations
            || ARRAY(SELECT s FROM unnest(excluded.stations) s WHERE s <> ALL (r.stations)),
        sources = CASE WHEN p_source = ANY (r.sources) THEN r.sources
            ELSE r.sources || p_source END,
        source_utc = CASE WHEN p_source = ANY (r.sources) THEN r.source_utc
            ELSE r.source_utc || p_utc END,
        source_read = CASE WHEN p_source = ANY (r.sources) THEN r.source_read
            ELSE r.source_read || p_read_time END,
        source_inferred = CASE WHEN p_source = ANY (r.sources) THEN r.source_inferred
            ELSE r.source_inferred || p_date_inferred END,
        utc = CASE WHEN (r.read_time AND NOT p_read_time)
                OR (r.read_time = p_read_time AND p_utc < r.utc) THEN p_utc ELSE r.utc END,
        read_time = r.read_time AND p_read_time,
        date_inferred = CASE WHEN (r.read_time AND NOT p_read_time)
                OR (r.read_time = p_read_time AND p_utc < r.utc) THEN p_date_inferred
            ELSE r.date_inferred END,
        stamp = CASE WHEN (r.read_time AND NOT p_read_time)
                OR (r.read_time = p_read_time AND p_utc < r.utc) THEN p_stamp ELSE r.stamp END
    RETURNING (xmax = 0) INTO added;
    RETURN added;
END
$$;

REVOKE ALL ON ALL TABLES IN SCHEMA quillmoor FROM PUBLIC;
REVOKE ALL ON FUNCTION quillmoor.add_record(bigint, text, timestamptz, boolean, boolean, text,
    text[], text, double precision[]) FROM PUBLIC;
