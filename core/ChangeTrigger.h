// The trigger that announces every change of tb_clients, whoever makes it.
//
// Every copy of the program announces its own changes on the channel tb_clients ("I <id>" a client
// added, "U <id>" changed, "D <id>" deleted), by pg_notify inside the statement that makes them.
// Other programs (psql, import scripts) announce nothing, so the desks would not hear of their
// changes; with this trigger in place the server announces every change of every writer in the
// same words, and "T" alone when the table was emptied by TRUNCATE: read it again.
//
// A change the program makes is then announced twice within one transaction, by its own pg_notify
// and by the trigger, with the same channel and payload: PostgreSQL delivers identical
// notifications of one transaction once, so the listeners still hear it once. It drops a repeated
// one later in the transaction all the same: a client added, deleted and added again in one is
// heard as added and deleted, so a listener reads again the clients it hears of rather than
// trusting the word.
#pragma once

namespace vx {

// Installs (or puts back) the trigger function and both triggers on tb_clients, in one
// transaction: one text for one PQexec or for psql, and run again it changes nothing. The
// truncation trigger is dropped and created rather than replaced, which PostgreSQL before 14 lacks;
// EXECUTE FUNCTION needs PostgreSQL 11. Whoever runs it must own tb_clients (and the function, once
// it exists) and may create in its schema.
inline constexpr char InstallChangeTrigger[] = R"sql(BEGIN;

CREATE OR REPLACE FUNCTION tb_clients_announce() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
    IF TG_OP = 'INSERT' THEN
        PERFORM pg_notify('tb_clients', 'I ' || NEW.Id);
    ELSIF TG_OP = 'DELETE' THEN
        PERFORM pg_notify('tb_clients', 'D ' || OLD.Id);
    ELSIF TG_OP = 'UPDATE' AND NEW.Id IS DISTINCT FROM OLD.Id THEN
        -- A client under another Id: the old one is gone, the new one is there.
        PERFORM pg_notify('tb_clients', 'D ' || OLD.Id);
        PERFORM pg_notify('tb_clients', 'I ' || NEW.Id);
    ELSIF TG_OP = 'UPDATE' THEN
        PERFORM pg_notify('tb_clients', 'U ' || NEW.Id);
    ELSIF TG_OP = 'TRUNCATE' THEN
        PERFORM pg_notify('tb_clients', 'T');
    END IF;
    RETURN NULL;
END
$$;

DROP TRIGGER IF EXISTS tb_clients_announce ON tb_clients;
CREATE TRIGGER tb_clients_announce AFTER INSERT OR UPDATE OR DELETE ON tb_clients
    FOR EACH ROW EXECUTE FUNCTION tb_clients_announce();

DROP TRIGGER IF EXISTS tb_clients_announce_truncate ON tb_clients;
CREATE TRIGGER tb_clients_announce_truncate AFTER TRUNCATE ON tb_clients
    FOR EACH STATEMENT EXECUTE FUNCTION tb_clients_announce();

COMMIT;
)sql";

// One row, one field: how many row triggers named tb_clients_announce tb_clients has (0 or 1; 0
// when there is no such table).
inline constexpr char ChangeTriggerExists[] =
    "SELECT count(*) FROM pg_trigger WHERE tgrelid = to_regclass('tb_clients') AND tgname = "
    "'tb_clients_announce'";

} // namespace vx
