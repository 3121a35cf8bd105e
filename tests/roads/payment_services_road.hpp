#pragma once
// A road whose server reaches stand-ins of the bank bridge, the card gateway (approving) and the
// airtime web service (topping up), with everything a payment at station 1 needs: the station's
// bank settings file and an airtime group that bought 500.
#include "platform/system/text_file.hpp"
#include "roads/road_test.hpp"
#include "standins/bank_bridge_standin.hpp"
#include "standins/web_form_standin.hpp"

namespace zelvantas::testing {

class PaymentServicesRoad : public RoadTest {
protected:
    ServerOptions options() const override {
        ServerOptions options = RoadTest::options();
        options.prepare = [this, invoicing = options.prepare](runtime::ServerEnvironment& environment) {
            invoicing(environment);
            environment.configuration->EscribeINI("BancoPuente", bridge_.address());
            environment.configuration->EscribeINI("BancoPuenteSecreto", BankBridgeStandIn::kSecret);
            environment.configuration->EscribeINI("BA_URL", gateway_.address());
            environment.configuration->EscribeINI("TA_URL", airtime_.address());
        };
        return options;
    }
    void SetUp() override {
        RoadTest::SetUp();
        if (IsSkipped()) return;
        text_file::write_atomically(server().home().file("Banorte_1.txt"),
                                    "7001\r\nusuario\r\nclave\r\nT9\r\nPRD\r\n900\r\n<FORMATO>\r\nESTACION 1\r\n"
                                    "<FORMATO/>\r\n");
        run("UPDATE Estacion SET TiempoAireGrupoID = 5 WHERE EstacionID = 1");
        run("INSERT INTO tiempoairesaldo (TiempoAireSaldoID, TiempoAireGrupoID, Abono) VALUES (1, 5, 500)");
    }

    BankBridgeStandIn bridge_;
    WebFormStandIn gateway_{WebFormStandIn::gateway_approval()};
    WebFormStandIn airtime_{WebFormStandIn::airtime_reply("True")};
};

}  // namespace zelvantas::testing
