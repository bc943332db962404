"""End-to-end scenarios of the updaters that vhpack makes from the stub,
run by run_e2e.py: the one as it comes ("made") and the signed one
("signed"), both carrying the folder of "complete". Each installs the whole
update as the linked updater does; the body is the runner's own complete
update, given the variant.
"""


def publisher_scenarios(complete_update):
    def body(variant):
        def scenario(s):
            if not s.expect(variant in s.h.updaters,
                            "no %r updater: vhpack, openssl or osslsigncode missing" % variant):
                return
            complete_update(s, variant)
        return scenario

    return [
        ("complete-update-made-by-vhpack", body("made")),
        ("complete-update-signed-by-vhpack", body("signed")),
    ]
