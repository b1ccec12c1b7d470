// The shell's lazy wallet module.
export { default } from './wallet/WalletObservation';
