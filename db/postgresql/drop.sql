-- Removes the suite's schemas with everything in them. The role korva_user belongs to the
-- whole server and stays.
drop schema if exists korva, korva_fis, korva_pec, korva_ven cascade;
