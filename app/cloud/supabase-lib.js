// The database service's client library, bundled on its own: the page carries it as a text block and
// runs it on first need (see `Cloud.loadClientLibrary`), so start-up does not pay for parsing it.
import { createClient } from '@supabase/supabase-js';

globalThis.VoxamelSupabase = Object.freeze({ createClient });
